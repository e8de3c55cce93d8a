// The target of an HTTP request: its path and the parameters of its query.
#pragma once

#include <map>
#include <string>

struct REQUEST_TARGET {
    std::string sPath;
    // Each parameter of the query, percent-decoded; of one named twice, the first.
    std::map<std::string, std::string> params;

    // The parameter's value, or an empty text.
    std::string Param(const std::string& sName) const;
};

// False for a target that is not an absolute path ("/..."), or whose percent escapes are broken.
bool ParseRequestTarget(const std::string& sTarget, REQUEST_TARGET* pTarget);
