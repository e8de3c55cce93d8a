#include "tools/common/device_address.h"

#include "kevu/kevu.h"
#include "tools/common/report.h"

#include <string>

int TakeAddressArgument(const char* szTool, const char* szText, BYTE* pbAddress)
{
    const int code = kevu_resolve(szText, pbAddress);
    if (code == KEVU_OK)
        return 0;
    if (code == KEVU_ERROR_HOST)
        return ReportFailure(szTool, "resolve",
                             std::string("the host name ") + szText +
                                 " is not known to the system's resolver (no IPv4 address for it in the hosts file "
                                 "or from a name server)");
    return ReportUsageError(szTool, std::string("not an IPv4 address (four numbers from 0 to 255, such as "
                                                "192.168.0.10) nor a host name: ") +
                                        szText);
}
