#ifndef BQX_INTERFACE_LIFETIME_H
#define BQX_INTERFACE_LIFETIME_H

namespace bqx {

// How long the library's two process-wide objects, the registry and the trace
// channel, live: from their first use until the module is unloaded or the
// process ends, and never less than any call still inside the library. Hosts
// call at any time, from their exit handlers and global destructors too, and
// threads may still be inside a call while the process exits: a call admitted
// before the unload finishes with both objects intact, and a call that arrives
// after it is turned away and returns its failure result.

// One call into the library. Admitted unless the module is being unloaded;
// while an admitted call lives, the process-wide objects stay.
class CLibraryCall {
 public:
  CLibraryCall();
  ~CLibraryCall();
  CLibraryCall(const CLibraryCall&) = delete;
  CLibraryCall& operator=(const CLibraryCall&) = delete;

  bool Admitted() const { return admitted; }

 private:
  bool admitted;
};

// In the child of a fork (Linux), where the forking thread, inside no call,
// is the only thread: forgets the calls of the threads that are not there.
// False, with nothing changed, when the module was being unloaded at the
// fork: then its objects must not be touched.
bool ForgetCallsInChild();

}  // namespace bqx

#endif  // BQX_INTERFACE_LIFETIME_H
