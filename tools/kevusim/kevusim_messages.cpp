/*
 * Puts the simulator's failures and warnings into words. The functions that explain a failure only
 * build text from a status and print nothing, leaving the step name and the exit status to their
 * caller. SayWhatKevusimDid is the one that prints, as the device needs something to call while
 * main is waiting.
 */
#include "tools/kevusim/kevusim_messages.h"

#include "protocol/protocol.h"

#include <cstdio>
#include <cstring>

// Worded to follow "is" in PictureRefused. Character and block devices share one answer, and types
// without a case of their own fall to the default.
static std::string KindOf(std::filesystem::file_type fileType)
{
    switch (fileType) {
    case std::filesystem::file_type::directory: return "a directory";
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block: return "a device";
    case std::filesystem::file_type::socket: return "a socket";
    default: return "not a regular file";
    }
}

std::string PictureRefused(const char* szPath, const PICTURE_FILE_STATUS& status)
{
    const std::string sPath = szPath;
    // Each fault uses only its own detail of the status: the file type for a file that is not
    // regular, the errno for an unreadable one, the decoder's reason for a corrupt one.
    switch (status.fault) {
    case PICTURE_FILE_MISSING:
        return "no such file: " + sPath;
    case PICTURE_FILE_NOT_REGULAR:
        return sPath + " is " + KindOf(status.fileType) + ", not a regular file: not read";
    case PICTURE_FILE_UNREADABLE:
        return "cannot read " + sPath + ": " + std::strerror(status.nErrno);
    case PICTURE_FILE_NOT_PICTURE:
        return sPath + " is not a PNG or JPEG picture";
    case PICTURE_FILE_CORRUPT:
        return sPath + " is a corrupt PNG or JPEG picture (the decoder says: " + status.szReason + ")";
    case PICTURE_FILE_TOO_LARGE:
        return sPath + " is larger than " + std::to_string(CXY_PICTURE_FILE_MAX) + " x " +
               std::to_string(CXY_PICTURE_FILE_MAX) + " pixels, as its header says: refused before decoding";
    default:
        return sPath + " was taken";
    }
}

std::string CannotListen(const char* szAddress, unsigned short nPort, int nSocketError)
{
    const std::string sWhere = std::string("cannot listen at ") + szAddress + " on port " + std::to_string(nPort) +
                               (nPort == TELEMETRY_PORT ? " (telemetry)" : " (Rcode)") + ": ";
    switch (nSocketError) {
    case WSAEADDRINUSE:
        return sWhere + "the port is taken there, by another kevusim or another server";
    case WSAEADDRNOTAVAIL:
        return sWhere + "the address is not one of this machine's";
    case WSAEACCES:
        // Windows' word for a port another program holds, as well as for one a user may not take.
        return sWhere + "the port is taken there for another program's sole use, or this user may not listen on it";
    // An error without words of its own keeps its number, so that it can still be looked up.
    default:
        return sWhere + "Windows Sockets error " + std::to_string(nSocketError);
    }
}

std::string ServingEveryInterface()
{
    return "serving at 0.0.0.0, on every network this machine is on: the Rcode interpreter answers anyone "
           "who reaches port 21002, and SETs whatever they send it; give one address (127.0.0.1 keeps it to "
           "this machine) unless that is meant";
}

void SayWhatKevusimDid(const std::string& sLine)
{
    // Name, text and line end go out in one printf call, so that a remark made while another
    // thread prints is not split in the middle. The flush shows it at once, even through a pipe.
    std::printf("kevusim: %s\n", sLine.c_str());
    std::fflush(stdout);
}
