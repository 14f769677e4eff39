// The system opener is started as a grandchild that its caller does not wait for, so a test that
// reads what a recording opener wrote cannot wait for it as for a child. While an AdoptedOpeners
// lives, this process adopts every orphaned descendant (Linux's child subreaper), and Wait()
// returns once every opener started so far, and every other child, has ended.
#pragma once

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>

namespace testsupport {

class AdoptedOpeners {
public:
    AdoptedOpeners() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptedOpeners()
    {
        Wait();
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    AdoptedOpeners(const AdoptedOpeners&) = delete;
    AdoptedOpeners& operator=(const AdoptedOpeners&) = delete;

    static void Wait()
    {
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
};

}  // namespace testsupport
