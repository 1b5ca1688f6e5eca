// The gallery of a folder: thumbnails only for images that changed, the
// drawing order, escaped names and recipes, and no files that are no images.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>

#include <gd.h>

#include "host/commands.hpp"
#include "host/recipe.hpp"
#include "tests/test_support.hpp"

namespace fs = std::filesystem;

namespace {

void writeImage(const std::string& path, int w, const std::string& recipe, long when) {
  gdImagePtr im = gdImageCreateTrueColor(w, w / 2);
  gdImageFilledRectangle(im, 0, 0, w / 3, w / 4, gdTrueColor(200, 40, 40));
  int size = 0;
  void* p = gdImagePngPtr(im, &size);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  writeWithRecipe(f, ImageKind::png, p, size_t(size), recipe);
  std::fclose(f);
  gdFree(p);
  gdImageDestroy(im);
  const timeval tv[2] = {{when, 0}, {when, 0}};
  utimes(path.c_str(), tv);
}

size_t at(const std::string& page, const std::string& what) { return page.find(what); }

}  // namespace

TEST(Gallery, ListsImagesInDrawingOrderEscapedAndMakesOnlyNewThumbnails) {
  TempDir d("gallery");
  const std::string hostile = recipeLine({"5", "100", "30", "4", "64", "x", "<script>alert(1)</script>", "a&b"});
  writeImage(d.path + "/b<&>.png", 300, hostile, 1000);
  writeImage(d.path + "/a.png", 200, recipeLine({"1850", "100", "20", "2", "64", "x", "-seed=1"}), 2000);
  writeImage(d.path + "/c.png", 200, "", 2000);  // no recipe, same time: by name after a.png
  writeFile(d.path + "/notes.txt", "not an image\n");
  writeFile(d.path + "/fake.jpg", "\xFF\xD8 not really");

  GalleryStats st;
  std::string err;
  ASSERT_TRUE(makeGallery(d.path, st, err)) << err;
  EXPECT_EQ(st.images, 3);
  EXPECT_EQ(st.thumbsMade, 3);
  const std::string page = readFile(d.path + "/index.html");
  EXPECT_EQ(page.find("notes.txt"), std::string::npos);
  EXPECT_EQ(page.find("fake.jpg"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("b<&>"), std::string::npos);
  EXPECT_NE(at(page, "b&lt;&amp;&gt;.png"), std::string::npos);
  EXPECT_NE(at(page, "href=\"b%3C%26%3E.png\""), std::string::npos) << page;
  EXPECT_NE(at(page, "&#39;&lt;script&gt;alert(1)&lt;/script&gt;&#39; &#39;a&amp;b&#39;"), std::string::npos) << page;
  EXPECT_NE(at(page, "value=\"vorl 1850 100 20 2 64 x -seed=1\""), std::string::npos) << page;
  // drawing order: b (oldest), then a and c by name
  EXPECT_LT(at(page, "b&lt;"), at(page, "alt=\"a.png\""));
  EXPECT_LT(at(page, "alt=\"a.png\""), at(page, "alt=\"c.png\""));
  Img thumb = readImageFile(d.path + "/thumbs/b<&>.png.jpg");
  ASSERT_TRUE(thumb);
  EXPECT_EQ(gdImageSX(thumb.get()), 240);
  EXPECT_EQ(gdImageSY(thumb.get()), 120);

  // Nothing changed: no thumbnail is made; one image changed: one.
  GalleryStats again;
  ASSERT_TRUE(makeGallery(d.path, again, err)) << err;
  EXPECT_EQ(again.thumbsMade, 0);
  EXPECT_EQ(readFile(d.path + "/index.html"), page);
  writeImage(d.path + "/a.png", 220, recipeLine({"1850", "100", "20", "2", "64", "x", "-seed=2"}), 3000);
  fs::remove(d.path + "/c.png");
  GalleryStats changed;
  ASSERT_TRUE(makeGallery(d.path, changed, err)) << err;
  EXPECT_EQ(changed.thumbsMade, 1);
  EXPECT_EQ(changed.images, 2);
  EXPECT_FALSE(fs::exists(d.path + "/thumbs/c.png.jpg"));
  const std::string page2 = readFile(d.path + "/index.html");
  EXPECT_NE(page2.find("-seed=2"), std::string::npos);
  EXPECT_LT(at(page2, "b&lt;"), at(page2, "alt=\"a.png\""));

  std::string none;
  EXPECT_FALSE(makeGallery(d.path + "/missing", st, none));
  EXPECT_NE(none.find("missing"), std::string::npos);
}
