# What the install and the packages carry beyond the module, its
# configuration, the header and the tool: the files for hosts built against
# the installed tree, the Python package, the manual page and the Debian
# packages. Every version in them is the project's one version
# (PROJECT_VERSION, set in the top CMakeLists.txt).

# The manual page, with the version filled in.
set(BQX_MANUAL_PAGE ${PROJECT_BINARY_DIR}/ecu-identify.1)
configure_file(${PROJECT_SOURCE_DIR}/tools/ecu-identify.1.in ${BQX_MANUAL_PAGE} @ONLY)

# For hosts that build against the header and load the installed module:
# brundelquaxite.pc (its moduledir variable names the module's folder) and
# BrundelquaxiteConfig.cmake (Brundelquaxite::headers, Brundelquaxite_MODULE).
include(CMakePackageConfigHelpers)
set(BQX_INSTALL_CMAKE_DIR ${BQX_INSTALL_ARCH_LIBDIR}/cmake/Brundelquaxite)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BrundelquaxiteConfig.cmake.in
  ${PROJECT_BINARY_DIR}/BrundelquaxiteConfig.cmake
  INSTALL_DESTINATION ${BQX_INSTALL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR BQX_INSTALL_MODULE_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BrundelquaxiteConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BrundelquaxiteConfig.cmake
  ${PROJECT_BINARY_DIR}/BrundelquaxiteConfigVersion.cmake
  DESTINATION ${BQX_INSTALL_CMAKE_DIR})
# The .pc names the prefix given to the install step (cmake --install
# --prefix), so it is written then; everything else is known now.
set(BQX_PC_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND BQX_PC_DL_LIBS "-l${lib}")
endforeach()
set(BQX_PC_PREFIX "@BQX_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/brundelquaxite.pc.in ${PROJECT_BINARY_DIR}/brundelquaxite.pc.in @ONLY)
install(CODE "set(BQX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/brundelquaxite.pc.in\" \"${PROJECT_BINARY_DIR}/brundelquaxite.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/brundelquaxite.pc DESTINATION ${BQX_INSTALL_ARCH_LIBDIR}/pkgconfig)

# The Python package (python/brundelquaxite), with a file that tells it where
# the installed module and tool lie relative to it, and the loop that its
# identify_many runs a chunk of records through (build/python/ in the build,
# the package's folder once installed; the package does without it where it
# is missing).
if(NOT WIN32)
  add_library(bqx_batch_loop MODULE ${PROJECT_SOURCE_DIR}/python/batch_loop.c)
  target_include_directories(bqx_batch_loop PRIVATE ${PROJECT_SOURCE_DIR}/include)
  set_target_properties(bqx_batch_loop PROPERTIES PREFIX "" OUTPUT_NAME _batch_loop
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/python C_VISIBILITY_PRESET hidden)
  bqx_warnings(bqx_batch_loop)
  if(BQX_INSTALL_PYTHON)
    install(TARGETS bqx_batch_loop LIBRARY DESTINATION ${BQX_INSTALL_PYTHON_DIR}/brundelquaxite COMPONENT python)
    file(RELATIVE_PATH BQX_PYTHON_MODULE_DIR
      ${CMAKE_INSTALL_PREFIX}/${BQX_INSTALL_PYTHON_DIR}/brundelquaxite
      ${CMAKE_INSTALL_PREFIX}/${BQX_INSTALL_MODULE_DIR})
    file(RELATIVE_PATH BQX_TOOL_FROM_MODULE_DIR
      ${CMAKE_INSTALL_PREFIX}/${BQX_INSTALL_MODULE_DIR}
      ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/python_installed.py.in ${PROJECT_BINARY_DIR}/python/_installed.py @ONLY)
    file(GLOB BQX_PYTHON_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/brundelquaxite/*.py)
    install(FILES ${BQX_PYTHON_SOURCES} ${PROJECT_SOURCE_DIR}/python/brundelquaxite/py.typed
      ${PROJECT_BINARY_DIR}/python/_installed.py
      DESTINATION ${BQX_INSTALL_PYTHON_DIR}/brundelquaxite COMPONENT python)
  endif()
endif()

# The Debian packages: CPack's DEB generator over the install rules above
# (scripts/package builds them with the prefix /usr and LIBDIR lib), one
# package per component, each with the documentation files Debian asks of
# every package.
if(NOT WIN32)
  if(BQX_DEBIAN_DOCS)
    set(BQX_DEBIAN_OUT ${PROJECT_BINARY_DIR}/debian)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
    add_custom_command(OUTPUT ${BQX_DEBIAN_OUT}/changelog.gz ${BQX_DEBIAN_OUT}/ecu-identify.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${BQX_DEBIAN_OUT}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/changelog ${BQX_MANUAL_PAGE} ${BQX_DEBIAN_OUT}
      COMMAND gzip -9nf ${BQX_DEBIAN_OUT}/changelog ${BQX_DEBIAN_OUT}/ecu-identify.1
      DEPENDS ${PROJECT_BINARY_DIR}/changelog ${BQX_MANUAL_PAGE}
      VERBATIM)
    add_custom_target(bqx_debian_docs ALL DEPENDS ${BQX_DEBIAN_OUT}/changelog.gz ${BQX_DEBIAN_OUT}/ecu-identify.1.gz)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${BQX_DEBIAN_OUT}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brundelquaxite)
    install(FILES ${BQX_DEBIAN_OUT}/ecu-identify.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(BQX_INSTALL_PYTHON)
      install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${BQX_DEBIAN_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-brundelquaxite COMPONENT python)
    endif()
  else()
    install(FILES ${BQX_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME brundelquaxite)
  set(CPACK_PACKAGE_VENDOR "Brundelquaxite developers")
  set(CPACK_PACKAGE_CONTACT "Brundelquaxite developers <brundelquaxite@example.org>")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME brundelquaxite)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "ECU variant recognition module for vehicle-diagnostic hosts
A module that a diagnostic host loads at run time to find out which variant
of an electronic control unit it talks to, under one of five makers' rule
sets configured in Brundelquaxite.xml beside the module; with the host tool
ecu-identify, the C header, and pkg-config and CMake package files.")
  if(BQX_INSTALL_PYTHON)
    list(APPEND CPACK_COMPONENTS_ALL python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-brundelquaxite)
    # Of the build's architecture: it carries identify_many's loop.
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, brundelquaxite (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION "ECU variant recognition from Python
The Python package brundelquaxite: the Brundelquaxite module loaded through
ctypes, with identification of one record or of many, the module's trace,
and the host tool's explain and check-config reports.")
  endif()
  include(CPack)
endif()
