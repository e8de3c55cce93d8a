// What kevu serve reads and answers: a request as Beast parses it; a response, its status, type and
// a body that may be shared; and the headers every response carries.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using HTTP_REQUEST = boost::beast::http::request<boost::beast::http::string_body>;
using HEADERS = std::vector<std::pair<std::string, std::string>>;

// A response: its status, its type and its body, the cb bytes at pb, which pKeep holds alive
// until they are written (a snapshot every viewer shares, or a text of this response's own).
struct RESPONSE {
    unsigned nStatus = 200;
    std::string sContentType = "text/plain; charset=utf-8";
    std::shared_ptr<const void> pKeep;
    const char* pb = nullptr;
    size_t cb = 0;
    HEADERS asHeaders;
    // Close the connection once it is written.
    bool bClose = false;
};

// A response that carries sBody, of type sContentType.
RESPONSE TextResponse(unsigned nStatus, const std::string& sBody,
                      const std::string& sContentType = "text/plain; charset=utf-8");
// A refusal: sWhy as a line of text.
RESPONSE Refusal(unsigned nStatus, const std::string& sWhy);

// The headers of every response, before its own.
const HEADERS& DefaultHeaders();
