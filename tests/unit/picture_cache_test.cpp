// The picture cache of a long-running process: pictures kept ready, checked
// against their files, bounded in count and bytes.
#include <string>

#include <gtest/gtest.h>

#include "app/picture_cache.h"
#include "bitmap_test_files.h"

namespace {

using namespace bitmap_test;

// A fresh, enabled cache for each test; off again afterwards.
class PictureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnablePictureCache(false);
        EnablePictureCache(true);
    }
    void TearDown() override { EnablePictureCache(false); }

    static std::string Picture(const std::string& name, int depth, int width, int seed) {
        return WriteFile(name, MakeBmp(depth, width, 8, [seed](int x, int row) { return Pattern(x, row, seed); }));
    }

    static BitmapImage* Ready(const std::string& name, BitmapImage& spare) {
        BitmapImage* picture = nullptr;
        EXPECT_EQ(FindCachedPicture(name.c_str(), spare, &picture), CachedLoad::Ready) << name;
        return picture;
    }
};

TEST_F(PictureCacheTest, APictureIsReadOnceAndKeptConverted) {
    std::string name = Picture("kept.bmp", 8, 5, 1);
    BitmapImage spare;
    BitmapImage* first = Ready(name, spare);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &spare);
    EXPECT_EQ(first->BiBitCount(), 24);  // converted on the way in
    EXPECT_EQ(Ready(name, spare), first);
    EXPECT_EQ(CachedPictureCount(), 1u);
    EXPECT_EQ(CachedPictureBytes(), first->HeldBytes());
}

TEST_F(PictureCacheTest, AReplacedFileIsReadAgain) {
    std::string name = Picture("replaced.bmp", 24, 4, 1);
    BitmapImage spare;
    BitmapImage* first = Ready(name, spare);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->BiWidth(), 4);
    // Another size: the stamp differs whatever the clock's resolution.
    Picture("replaced.bmp", 24, 6, 2);
    BitmapImage* second = Ready(name, spare);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->BiWidth(), 6);
    EXPECT_EQ(CachedPictureCount(), 1u);
}

TEST_F(PictureCacheTest, MissingAndUnloadableFilesAreNotKept) {
    BitmapImage spare;
    BitmapImage* picture = nullptr;
    for (int i = 0; i < 1000; ++i) {
        std::string made_up = TestFiles().PathFor("style" + std::to_string(i)) + "/1.bmp";
        EXPECT_EQ(FindCachedPicture(made_up.c_str(), spare, &picture), CachedLoad::Missing);
        EXPECT_EQ(picture, nullptr);
    }
    std::string broken = WriteFile("broken.bmp", Bytes(100, 'x'));
    EXPECT_EQ(FindCachedPicture(broken.c_str(), spare, &picture), CachedLoad::Unloadable);
    EXPECT_EQ(FindCachedPicture(TestFiles().PathFor("").c_str(), spare, &picture), CachedLoad::Missing);
    EXPECT_EQ(CachedPictureCount(), 0u);
    EXPECT_EQ(CachedPictureBytes(), 0u);
}

TEST_F(PictureCacheTest, TheLeastRecentlyUsedPictureMakesRoom) {
    BitmapImage spare;
    std::string first = Picture("lru0.bmp", 24, 3, 0);
    Ready(first, spare);
    for (size_t i = 1; i < MAX_CACHED_PICTURES; ++i) {
        Ready(Picture("lru" + std::to_string(i) + ".bmp", 24, 3, static_cast<int>(i)), spare);
        Ready(first, spare);  // keeps the first one in use
    }
    ASSERT_EQ(CachedPictureCount(), MAX_CACHED_PICTURES);
    BitmapImage* kept = Ready(first, spare);
    // One more: the oldest but the first goes, the count stays at its bound.
    Ready(Picture("lru-new.bmp", 24, 3, 99), spare);
    EXPECT_EQ(CachedPictureCount(), MAX_CACHED_PICTURES);
    EXPECT_EQ(Ready(first, spare), kept);
}

TEST_F(PictureCacheTest, BytesStayWithinTheirBound) {
    BitmapImage spare;
    // Pictures of about a quarter of the bound: never more than four kept.
    const int width = static_cast<int>(MAX_CACHED_BYTES / 4 / 3 / 8);
    for (int i = 0; i < 10; ++i) {
        Ready(Picture("big" + std::to_string(i) + ".bmp", 24, width, i), spare);
        EXPECT_LE(CachedPictureBytes(), MAX_CACHED_BYTES);
    }
    EXPECT_LE(CachedPictureCount(), 4u);
    // A picture over the bound on its own is used from the spare, not kept.
    const size_t before = CachedPictureCount();
    std::string huge = Picture("huge.bmp", 24, static_cast<int>(MAX_CACHED_BYTES / 3 / 8 + 8), 7);
    EXPECT_EQ(Ready(huge, spare), &spare);
    EXPECT_EQ(CachedPictureCount(), before);
}

TEST_F(PictureCacheTest, APictureGivenBackByAJoinIsReadAgain) {
    std::string name = Picture("given-back.bmp", 24, 4, 3);
    BitmapImage spare;
    BitmapImage* picture = Ready(name, spare);
    ASSERT_NE(picture, nullptr);
    picture->Release();  // as a join over the size limit leaves its source
    BitmapImage* again = Ready(name, spare);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsLoaded());
    EXPECT_EQ(again->BiWidth(), 4);
}

}  // namespace
