/*
 * Runs the start-up argument pass and then the option pass on small command lines, and compares
 * the fields they leave in a DrawState. Each run starts from a new state; five positional words
 * come first, so the options under test begin at argument 6. Most tests are tables that pair
 * options with expected fields, and a new option usually needs just one more row. Some options
 * pick random values, and those are checked by range. The fixture makes a fresh folder the working
 * one, which is why the picture test can name its files without a path.
 */
#include <gd.h>

#include <cmath>
#include <functional>

#include "tests/cli/cli_support.hpp"

namespace {
using Check = std::function<void(DrawState&)>;
std::optional<double> none;
}  // namespace

TEST_F(CliTest, OptionRows) {
  struct Case {
    std::vector<std::string> opts;  // arguments 6, 7, ...
    Check check;
  };
  const Case cases[] = {
      {{"-par10=3"}, [](DrawState& S) {
         EXPECT_EQ(S.fpar[10], 3);
         // The digits after -par are read as one number: stopping at the first digit would set
         // parameter 1 from -par10.
         EXPECT_EQ(S.fpar[1], none);
         EXPECT_EQ(S.fpar10, 3);
       }},
      {{"-par1=sin", "-par2=log10", "-par3=*", "-par4:mul"}, [](DrawState& S) {
         // Parameters 1, 2 and 4 take function names here and parameter 3 takes an operator. So
         // mul is operator 3 for -par3, as a later row shows, but an unknown function for -par4.
         EXPECT_EQ(S.fpar1, 1);
         EXPECT_EQ(S.fpar2, 27);
         EXPECT_EQ(S.fpar3, 3);
         EXPECT_GE(*S.fpar4, 2);  // "mul" is no function name: a random one
         EXPECT_LE(*S.fpar4, 27);
       }},
      {{"-par3=mul"}, [](DrawState& S) { EXPECT_EQ(S.fpar[3], 3); }},
      {{"-par3=foo"}, [](DrawState& S) { EXPECT_EQ(S.fpar[3], none); }},
      {{"-par5=0.25loop"}, [](DrawState& S) {
         EXPECT_EQ(S.fpar[5], 0.25);
         // The word loop also fills fparl: 0.1 for the start value 0.25, but 1 for the whole
         // number -2 and for a bare -par5loop, which itself starts at 1.
         EXPECT_DOUBLE_EQ(*S.fparl[5], 0.1);
       }},
      {{"-par5loop"}, [](DrawState& S) {
         EXPECT_EQ(S.fpar[5], 1);
         EXPECT_EQ(S.fparl[5], 1);
       }},
      {{"-par6=-2loop"}, [](DrawState& S) { EXPECT_EQ(S.fparl[6], 1); }},
      {{"-par7=random"}, [](DrawState& S) {
         EXPECT_GE(*S.fpar[7], -1.9999);
         EXPECT_LE(*S.fpar[7], 2);
       }},
      {{"-colorfill=-par2"}, [](DrawState& S) {
         // The text -par2 inside the value is what counts here: parameter 2 gets a random function
         // number and colorfill stays unset.
         EXPECT_EQ(S.colorfill, none);
         EXPECT_GE(*S.fpar[2], 2);
         EXPECT_LE(*S.fpar[2], 27);
       }},
      {{"-bailm=200"}, [](DrawState& S) { EXPECT_EQ(S.bailm, 200); }},
      {{"-fract=mandel"}, [](DrawState& S) { EXPECT_EQ(S.fractype, 1); }},
      {{"-fract3"}, [](DrawState& S) { EXPECT_EQ(S.fractype, 3); }},
      {{"-fractoutput"}, [](DrawState& S) { EXPECT_TRUE(bool(S.fractOutput)); }},
      {{"-fractalt2=7"}, [](DrawState& S) {
         EXPECT_EQ(S.mfic2n, 7);
         EXPECT_EQ(S.mfic0n, none);
       }},
      {{"-fractalt=30", "-fractaltinit4"}, [](DrawState& S) {
         EXPECT_EQ(S.mfic0n, 30);
         EXPECT_EQ(S.altinit, 4);
       }},
      {{"-fractmirror", "-fractparameters"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.MirrorQuater));
         EXPECT_TRUE(bool(S.FractParam));
       }},
      {{"-fractmorph"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.fractMorf));
         EXPECT_EQ(S.fractMorfN, 40);
       }},
      {{"-fractmorf=12"}, [](DrawState& S) { EXPECT_EQ(S.fractMorfN, 12); }},
      {{"-fracttest=manh"}, [](DrawState& S) { EXPECT_EQ(S.test, 5); }},
      {{"-fracttest=7loop"}, [](DrawState& S) {
         EXPECT_EQ(S.test, 7);
         EXPECT_TRUE(bool(S.testloop));
       }},
      {{"-fracttest=mod"}, [](DrawState& S) { EXPECT_EQ(S.test, 0); }},
      {{"-srcwide"}, [](DrawState& S) { EXPECT_EQ(S.ss2, 0.9); }},
      {{"-earlybailoff"}, [](DrawState& S) { EXPECT_FALSE(bool(S.EarlyBail)); }},
      {{"-earlybail"}, [](DrawState& S) { EXPECT_TRUE(bool(S.EarlyBail)); }},
      {{"-colorsortgreenreverse"}, [](DrawState& S) { EXPECT_EQ(S.ColorSort, 6); }},
      {{"-colorsort"}, [](DrawState& S) { EXPECT_EQ(S.ColorSort, 4); }},
      {{"-colorsortred"}, [](DrawState& S) { EXPECT_EQ(S.ColorSort, 1); }},
      {{"-colorfill"}, [](DrawState& S) { EXPECT_EQ(S.colorfill, 1); }},
      {{"-colorfill=5"}, [](DrawState& S) { EXPECT_EQ(S.colorfill, 5); }},
      {{"-colorfill=fun"}, [](DrawState& S) {
         EXPECT_EQ(S.colorfill, -1);
         EXPECT_EQ(S.fillFunN, 1812);
       }},
      {{"-colorfill=fun1850"}, [](DrawState& S) { EXPECT_EQ(S.fillFunN, 1850); }},
      {{"-colorfill:missing.png"}, [](DrawState& S) {
         EXPECT_EQ(S.colorfill, -1);
         EXPECT_EQ(S.fillFunN, 1812);
         EXPECT_EQ(S.ImSrc, nullptr);
       }},
      {{"-funrandomname"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.FunRandom));
         EXPECT_TRUE(bool(S.nameFormula));
       }},
      {{"-funcycle"}, [](DrawState& S) { EXPECT_TRUE(bool(S.FunCycle)); }},
      {{"-animgif"}, [](DrawState& S) { EXPECT_TRUE(bool(S.animgif)); }},
      {{"-skiplong"}, [](DrawState& S) { EXPECT_EQ(S.SkipLongFract, 2); }},
      {{"-skiplong5"}, [](DrawState& S) { EXPECT_EQ(S.SkipLongFract, 5); }},
      {{"-skiplong=7"}, [](DrawState& S) { EXPECT_EQ(S.SkipLongFract, 7); }},
      {{"-fractBskip"}, [](DrawState& S) { EXPECT_EQ(S.SkipLongFract, none); }},
      {{"-formulasimplname"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.SimpleFormula));
         EXPECT_TRUE(bool(S.nameFormula));
       }},
      {{"-cl:sin(z)*c"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.UseCL));
         EXPECT_EQ(S.cmfu, " z=sin(z)*c; ");
       }},
      {{"-cl"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.UseCL));
         EXPECT_EQ(S.cmfu, std::nullopt);
       }},
      // After "-cl:" every text is a formula; "-cl:" alone turns OpenCL on.
      {{"-cl:"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.UseCL));
         EXPECT_EQ(S.cmfu, std::nullopt);
         EXPECT_EQ(S.cmfuErr, "");
       }},
      {{"-cl:zp1"}, [](DrawState& S) { EXPECT_EQ(S.cmfu, " z=zp1; "); }},
      {{"-clc_sqr(z)"}, [](DrawState& S) { EXPECT_EQ(S.cmfu, " z=c_sqr(z); "); }},  // "(z)" without the colon
      {{"-clfloat"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.UseCL));
         // A text with neither the colon nor "(z)" is not taken as a formula, so it must not end
         // in a formula error; it still turns OpenCL on.
         EXPECT_EQ(S.cmfu, std::nullopt);
         EXPECT_EQ(S.cmfuErr, "");
       }},
      {{"debug"}, [](DrawState& S) { EXPECT_TRUE(bool(S.DebugInfo)); }},
      {{"recolor"}, [](DrawState& S) { EXPECT_TRUE(bool(S.recolor)); }},
      {{"-outtext"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.out2txt));
         EXPECT_EQ(S.outext, ".txt");
       }},
      {{"-outtext", "-cpu4"}, [](DrawState& S) {
         EXPECT_TRUE(bool(S.out2txt));
         // With another option after it, -outtext still turns text output on but leaves the
         // extension unset; as the last argument, in the row above, it gives .txt.
         EXPECT_EQ(S.outext, std::nullopt);
       }},
      {{"nosuchoption", "-fractnothing"}, [](DrawState& S) {
         EXPECT_EQ(S.fractype, 2);
         EXPECT_EQ(S.colorfill, none);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts[0]);
    // Method 5 gets no random defaults for parameters 1 and 2, unlike method 1850 further down, so
    // a parameter that no option names is still unset after the run.
    std::vector<std::string> a = {"5", "100", "20", "4", "64"};
    a.insert(a.end(), c.opts.begin(), c.opts.end());
    // Reseeding before each row keeps its random picks independent of the rows before it, so rows
    // can be added or moved without changing the others.
    vorlSeed(1);
    auto S = run(a);
    c.check(*S);
  }
}

// A text after "-cl:" that is no formula stops a run of one image at once; a
// loop keeps the message for each of its images.
TEST_F(CliTest, AFormulaThatIsNoneStopsTheRunOrEachImageOfALoop) {
  try {
    // For a single image the error is thrown out of the start-up passes, so getting past this call
    // is already a failure. Just the start of the message is compared; more text may follow it.
    run({"1850", "100", "20", "4", "64", "-cl:end"});
    ADD_FAILURE() << "the run should stop";
  } catch (const VorlError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("formula error at position 1: end is a reserved word", 0), 0u) << e.what();
  }
  // The loop prefix turns the same bad text into a stored message: the run returns normally, cmfu
  // stays unset and cmfuErr holds what the single image threw.
  auto S = run({"loop1850", "100", "20", "4", "64", "-cl:end"});
  EXPECT_TRUE(bool(S->UseCL));
  EXPECT_EQ(S->cmfu, std::nullopt);
  EXPECT_EQ(S->cmfuErr.rfind("formula error at position 1: end is a reserved word", 0), 0u) << S->cmfuErr;
}

TEST_F(CliTest, ColourShadeParsing) {
  struct Case {
    std::string opt;
    // c adds up the channels named: red 1, blue 2, green 4, so red with blue gives 3 and all three
    // give 7; with no channel named, red is taken. The next three fields are 0 for a channel that
    // is not named, else 1, 2 or 3 for the letter x, y or z after it. Without letters the named
    // channels get different numbers, as blue 1 and green 2 in -colorshadebluegreen. shade is the
    // number at the end of the option, or 10 without one.
    double c, red, green, blue, shade;
    bool cloud, sum;
  };
  const Case cases[] = {
      {"-colorshaderedgreenblue40", 7, 1, 2, 3, 40, false, false},
      {"-colorshade", 1, 1, 0, 0, 10, false, false},
      {"-colorshade=redy", 1, 2, 0, 0, 10, false, false},
      {"-colorshadebluey25", 2, 0, 0, 2, 25, false, false},
      {"-colorshaderedzbluex", 3, 3, 0, 1, 10, false, false},
      {"-colorshadegreenzcloud", 4, 0, 3, 0, 10, true, false},
      {"-colorshaderedgreensum5", 5, 1, 2, 0, 5, false, true},
      {"-colorshadebluegreen", 6, 0, 2, 1, 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opt);
    auto S = run({"1850", "100", "20", "4", "64", c.opt});
    EXPECT_EQ(S->ColorShadeC, c.c);
    EXPECT_EQ(S->shadeColorCredo, c.red);
    EXPECT_EQ(S->shadeColorCgreeno, c.green);
    EXPECT_EQ(S->shadeColorCblueo, c.blue);
    EXPECT_EQ(S->ColorShade, c.shade);
    EXPECT_EQ(bool(S->ShadeCloud), c.cloud);
    EXPECT_EQ(bool(S->ShadeSum), c.sum);
  }
  auto S = run({"1850", "100", "20", "4", "64", "-colorshadebasep"});
  EXPECT_TRUE(bool(S->ColorShadeCbaseP));
  EXPECT_FALSE(bool(S->ColorShadeCbase));
}

TEST_F(CliTest, FunctionAndOperatorNames) {
  for (int n = 1; n <= 27; ++n) EXPECT_EQ(FunNameToNumber(mfns[n]), n);
  for (int k = 0; k < 200; ++k) {
    double r = FunNameToNumber("nosuch");
    EXPECT_GE(r, 2);
    EXPECT_LE(r, 27);
  }
  const std::pair<const char*, std::optional<double>> ops[] = {
      {"+", 1}, {"-", 2}, {"*", 3}, {"/", 4}, {"^", 5}, {"add", 1}, {"pow", 5}, {"sin", std::nullopt}};
  for (auto& [name, n] : ops) EXPECT_EQ(OpNameToNumber(name), n) << name;
}

TEST_F(CliTest, ParameterDefaultsAboveMethod1712) {
  testing::internal::CaptureStdout();
  auto S = run({"1850", "100", "20", "4", "64"});
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(S->fpar1 && S->fpar2);
  for (double v : {*S->fpar1, *S->fpar2}) {
    EXPECT_GE(v, -1.9999);
    EXPECT_LE(v, 2);
  }
  EXPECT_NE(out.find("abs par1 = "), std::string::npos);
  EXPECT_NE(out.find(" ord par2 = "), std::string::npos);
  S = run({"5", "100", "20", "4", "64"});
  EXPECT_FALSE(S->fpar1.has_value());
  // Giving one of the two parameters is enough to turn the random defaults off: parameter 2 is
  // then left unset.
  S = run({"1850", "100", "20", "4", "64", "-par1=2"});
  EXPECT_EQ(S->fpar1, 2);
  EXPECT_FALSE(S->fpar2.has_value());
}

TEST_F(CliTest, ImageOptionsLoadWithGd) {
  gdImagePtr im = gdImageCreateTrueColor(8, 6);
  // One pixel of known colour shows that the PNG arrives intact. JPEG is lossy, so the texture
  // made from the same image is checked by its height and not by its colours.
  gdImageSetPixel(im, 2, 3, 0x102030);
  FILE* f = std::fopen((dir + "/pic.png").c_str(), "wb");
  gdImagePng(im, f);
  std::fclose(f);
  f = std::fopen((dir + "/tex.jpg").c_str(), "wb");
  gdImageJpeg(im, f, 100);
  std::fclose(f);
  gdImageDestroy(im);

  auto S = run({"1850", "100", "20", "4", "64", "-colorfill:pic.png", "-color3texture=tex.jpg",
                "-colortexture:tex.jpg"});
  ASSERT_NE(S->ImSrc, nullptr);
  EXPECT_EQ(gdImageSX(S->ImSrc), 8);
  EXPECT_EQ(gdImageTrueColorPixel(S->ImSrc, 2, 3) & 0xFFFFFF, 0x102030);
  EXPECT_EQ(S->colorfill, -1);
  ASSERT_GT(S->texture.size(), 64u);
  ASSERT_NE(S->texture[3], nullptr);
  EXPECT_EQ(gdImageSY(S->texture[3]), 6);
  EXPECT_NE(S->texture[64], nullptr);  // n defaults to the colour pattern

  S = run({"1850", "100", "20", "4", "64", "-source5:pic.png"});
  ASSERT_NE(S->ImSrc, nullptr);
  // The number in the option name comes back negated, 5 as -5; the form without a number gives 4.
  EXPECT_EQ(S->SrcParamNum, -5);
  S = run({"1850", "100", "20", "4", "64", "source:pic.png"});
  EXPECT_EQ(S->SrcParamNum, 4);
  // In text-output mode no image is loaded.
  S = run({"1850", "100", "20", "4", "64", "-outtext", "-colorfill:pic.png"});
  EXPECT_EQ(S->ImSrc, nullptr);
}
