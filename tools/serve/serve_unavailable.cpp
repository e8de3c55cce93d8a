// kevu serve on systems for which Debian packages no Boost.Beast: it says so.
#include "tools/serve/serve.h"
#include "tools/common/report.h"

int RunServe(int, char**)
{
    return ReportFailure("kevu serve", "start",
                         "this build has no web server; kevu serve is built on Linux (Boost.Beast)");
}
