#ifndef BQX_PLATFORM_MODULE_EVENTS_H
#define BQX_PLATFORM_MODULE_EVENTS_H

// What the platform tells the library above it: declared here, called by
// the platform's load, unload and fork notifications, defined by the layer
// above (interface/).
namespace bqx::platform {

// Provided by the library above this layer, called by the platform's load
// and unload notifications: ModuleLoaded once the module is loaded,
// ModuleUnloading when it is unloaded or the process ends. processExit is true
// when the platform tells that the process is ending (other threads may have
// been stopped anywhere), so memory must be left alone.
void ModuleLoaded();
void ModuleUnloading(bool processExit);

// Linux: provided by the library above this layer, called in the child of
// every fork of the process (from a handler registered as the module loads),
// where the forking thread is the only one, when that thread was inside no
// call. Nothing is done before a fork: the host's own fork handlers may hold
// what a thread inside a call needs. It must neither wait nor allocate (the
// host's own child handlers, which run after it, may not have given their
// locks back yet).
void ProcessForkedChild();

}  // namespace bqx::platform

#endif  // BQX_PLATFORM_MODULE_EVENTS_H
