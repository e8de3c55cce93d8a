// Pictures saved whole, on Linux. A picture that does not fit the room left is not saved at all (a
// child process takes a file size limit, which fails a write as a full disk does, EFBIG rather
// than ENOSPC): no file is left, neither the temporary file nor a part of the picture, a file that
// was there stays as it was, and errno tells the system's reason; one that fits is saved whole. A
// device named as the file is written into, not replaced.
#include "kevu/kevu.h"
#include "pictures/picture_reading.h"
#include "tests/test_saves.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 16 KiB: a noise picture of 40 x 30 pixels (3600 bytes) fits, one of 100 x 100 (30000) does not.
const rlim_t CB_LIMIT = 16 * 1024;

// kevu_save_png in a child process under the limit: its result, and errno after it.
void SaveLimited(const std::string& sPath, const std::vector<unsigned char>& vbPixels, int cx, int cy,
                 int* pnResult, int* pnErrno)
{
    int afd[2];
    ASSERT_EQ(0, pipe(afd));
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        const rlimit limit = {CB_LIMIT, CB_LIMIT};
        std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        errno = 0;
        int anOutcome[2] = {kevu_save_png(sPath.c_str(), vbPixels.data(), cx, cy), 0};
        anOutcome[1] = errno;
        _exit(write(afd[1], anOutcome, sizeof anOutcome) == sizeof anOutcome ? 0 : 1);
    }
    close(afd[1]);
    int anOutcome[2] = {1, 0};
    const bool bRead = read(afd[0], anOutcome, sizeof anOutcome) == sizeof anOutcome;
    close(afd[0]);
    int nStatus = 0;
    ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
    ASSERT_TRUE(bRead && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "the child did not report";
    *pnResult = anOutcome[0];
    *pnErrno = anOutcome[1];
}

TEST(SavesOnLinux, APictureThatDoesNotFitIsNotSavedAndOneThatFitsIsSavedWhole)
{
    struct {
        int cx;
        int cy;
        bool bFileBefore;
        bool bFits;
    } const aCases[] = {
        {40, 30, false, true}, {40, 30, true, true}, {100, 100, false, false}, {100, 100, true, false},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(std::to_string(c.cx) + " x " + std::to_string(c.cy) + (c.bFileBefore ? ", a file there" : ""));
        CTestFolder folder;
        const std::string sPath = folder.Path("camera.png");
        if (c.bFileBefore)
            WriteText(sPath, "the file that was there");
        const std::vector<unsigned char> vbPixels = NoisePicture(c.cx, c.cy);
        int nResult = 0, nErrno = 0;
        SaveLimited(sPath, vbPixels, c.cx, c.cy, &nResult, &nErrno);
        EXPECT_EQ(c.bFileBefore || c.bFits ? std::vector<std::string>{"camera.png"} : std::vector<std::string>{},
                  folder.Names());
        if (c.bFits) {
            EXPECT_EQ(KEVU_OK, nResult);
            int cx = 0, cy = 0, cChannels = 0;
            unsigned char* pbRead = stbi_load(sPath.c_str(), &cx, &cy, &cChannels, 3);
            ASSERT_NE(nullptr, pbRead) << stbi_failure_reason();
            EXPECT_TRUE(cx == c.cx && cy == c.cy && std::memcmp(pbRead, vbPixels.data(), vbPixels.size()) == 0);
            stbi_image_free(pbRead);
        } else {
            EXPECT_EQ(KEVU_ERROR_FILE, nResult);
            EXPECT_EQ(EFBIG, nErrno) << std::strerror(nErrno);
            if (c.bFileBefore) {
                EXPECT_EQ("the file that was there", ReadText(sPath));
            }
        }
    }
}

TEST(SavesOnLinux, ADeviceOrALinkToOneIsWrittenIntoAndStays)
{
    CTestFolder folder;
    const std::string sLink = folder.Path("camera.png");
    ASSERT_EQ(0, symlink("/dev/null", sLink.c_str()));
    const std::vector<unsigned char> vbPixels = NoisePicture(40, 30);
    for (const std::string& sPath : {std::string("/dev/null"), sLink}) {
        SCOPED_TRACE(sPath);
        EXPECT_EQ(KEVU_OK, kevu_save_png(sPath.c_str(), vbPixels.data(), 40, 30));
        struct stat status;
        EXPECT_TRUE(stat("/dev/null", &status) == 0 && S_ISCHR(status.st_mode));
        EXPECT_TRUE(lstat(sLink.c_str(), &status) == 0 && S_ISLNK(status.st_mode));
    }
    EXPECT_EQ(std::vector<std::string>{"camera.png"}, folder.Names());
}

} // namespace
