/*
 * Reads the broker's user name and password from a two-line file or from two environment
 * variables. Both readers write to the caller's strings only just before they return true, so a
 * failure leaves those as they were and sets *psWhy alone.
 */
#include "tools/serve/mqtt_credentials.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

void TrimLineEnd(std::string* ps)
{
    // getline removes only the '\n': without this, a file with CRLF line ends would give a
    // password that ends in '\r'.
    if (!ps->empty() && ps->back() == '\r')
        ps->pop_back();
}

} // namespace

bool ReadCredentialsFile(const std::string& sPath, std::string* psUser, std::string* psPassword, std::string* psWhy)
{
    struct stat status;
    if (stat(sPath.c_str(), &status) != 0) {
        *psWhy = "cannot read the credentials file " + sPath + ": " + std::strerror(errno);
        return false;
    }
    // The mask is octal 027: mode 0600 leaves 0 and passes, 0644 leaves 04 and is refused.
    if ((status.st_mode & (S_IRWXO | S_IWGRP)) != 0) {
        *psWhy = "the credentials file " + sPath +
                 " may be read or changed by other users of this machine; make it yours alone (chmod 600 " + sPath +
                 ")";
        return false;
    }
    std::ifstream file(sPath);
    std::string sUser, sPassword;
    if (!file || !std::getline(file, sUser)) {
        *psWhy = "cannot read the credentials file " + sPath;
        return false;
    }
    // Not checked: a file of one line gives an empty password.
    std::getline(file, sPassword);
    TrimLineEnd(&sUser);
    TrimLineEnd(&sPassword);
    if (sUser.empty()) {
        *psWhy = "the credentials file " + sPath + " has no user name on its first line";
        return false;
    }
    psUser->swap(sUser);
    psPassword->swap(sPassword);
    return true;
}

bool ReadCredentialsEnvironment(const char* szUserVariable, const char* szPasswordVariable, std::string* psUser,
                                std::string* psPassword, std::string* psWhy)
{
    const char* szUser = std::getenv(szUserVariable);
    const char* szPassword = std::getenv(szPasswordVariable);
    // An empty user name counts as unset, but a password variable that is set counts even when
    // empty.
    if ((szUser == nullptr || *szUser == '\0') && szPassword != nullptr) {
        *psWhy = std::string(szPasswordVariable) + " is set without " + szUserVariable;
        return false;
    }
    *psUser = szUser == nullptr ? "" : szUser;
    *psPassword = szPassword == nullptr ? "" : szPassword;
    return true;
}
