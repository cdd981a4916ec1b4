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

// Around a fork of the process (Linux). EnterForFork: the forking thread is
// admitted as a call is, so that the objects stay while it holds them; false
// once the module is being unloaded. LeaveAfterFork ends that; in the child,
// the calls of the threads that are not there are forgotten first.
bool EnterForFork();
void LeaveAfterFork(bool child);

}  // namespace bqx

#endif  // BQX_INTERFACE_LIFETIME_H
