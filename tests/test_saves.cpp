// Pictures saved whole, through kevu_save_png, on every target: a file that was there replaced in
// one step, the temporary file of a save killed part-way passed over, and a name that cannot be
// written refused, the folder left as it was each time.
#include "kevu/kevu.h"
#include "pictures/picture_reading.h"
#include "tests/test_saves.h"

#include <cerrno>
#include <cstring>

namespace {

const int CX = 40, CY = 30;

// The picture at sPath is the one saved.
void ExpectPicture(const std::string& sPath, const std::vector<unsigned char>& vbPixels)
{
    int cx = 0, cy = 0, cChannels = 0;
    unsigned char* pbRead = stbi_load(sPath.c_str(), &cx, &cy, &cChannels, 3);
    ASSERT_NE(nullptr, pbRead) << sPath << ": " << stbi_failure_reason();
    EXPECT_EQ(CX, cx);
    EXPECT_EQ(CY, cy);
    EXPECT_EQ(0, std::memcmp(pbRead, vbPixels.data(), vbPixels.size()));
    stbi_image_free(pbRead);
}

TEST(Saves, AFileThatWasThereIsReplacedByTheWholePicture)
{
    CTestFolder folder;
    const std::string sPath = folder.Path("camera.png");
    WriteText(sPath, "the file that was there");
    const std::vector<unsigned char> vbPixels = NoisePicture(CX, CY);
    ASSERT_EQ(KEVU_OK, kevu_save_png(sPath.c_str(), vbPixels.data(), CX, CY));
    ExpectPicture(sPath, vbPixels);
    EXPECT_EQ(std::vector<std::string>{"camera.png"}, folder.Names());
}

TEST(Saves, TheTemporaryFileOfASaveKilledPartWayIsPassedOverAndLeft)
{
    CTestFolder folder;
    const std::string sPath = folder.Path("camera.png");
    WriteText(folder.Path("camera.png.1.tmp"), "part of a picture");
    const std::vector<unsigned char> vbPixels = NoisePicture(CX, CY);
    ASSERT_EQ(KEVU_OK, kevu_save_png(sPath.c_str(), vbPixels.data(), CX, CY));
    ExpectPicture(sPath, vbPixels);
    EXPECT_EQ((std::vector<std::string>{"camera.png", "camera.png.1.tmp"}), folder.Names());
    EXPECT_EQ("part of a picture", ReadText(folder.Path("camera.png.1.tmp")));
}

TEST(Saves, ANameThatCannotBeWrittenIsRefusedWithTheSystemsReasonAndTheFolderLeftAsItWas)
{
    CTestFolder folder;
    const std::vector<unsigned char> vbPixels = NoisePicture(CX, CY);
    // A folder of the name: no plain file, so not replaced.
    std::filesystem::create_directory(folder.Path("folder.png"));
    errno = 0;
    EXPECT_EQ(KEVU_ERROR_FILE, kevu_save_png(folder.Path("folder.png").c_str(), vbPixels.data(), CX, CY));
    EXPECT_NE(0, errno);
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("folder.png")));
    // A folder that is not there.
    errno = 0;
    EXPECT_EQ(KEVU_ERROR_FILE,
              kevu_save_png(folder.Path("no such folder/camera.png").c_str(), vbPixels.data(), CX, CY));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(std::vector<std::string>{"folder.png"}, folder.Names());
}

} // namespace
