#include <climits>

#include <gtest/gtest.h>

#include "SysUtils.h"
#include "support/AnsiPrint.h"

namespace {

struct Conversion {
    AnsiString Text;
    int Value;
};

TEST(StrToInt, ConvertsDecimalText)
{
    for (const Conversion& c : {Conversion{"0", 0},
                                {"7", 7},
                                {"9", 9},
                                {"-1", -1},
                                {"+5", 5},
                                {"2147483647", INT_MAX},
                                {"-2147483648", INT_MIN},
                                {"0012", 12}}) {
        EXPECT_EQ(StrToInt(c.Text), c.Value) << c.Text.c_str();
    }
}

TEST(StrToInt, RaisesTheConversionMessageForAnythingElse)
{
    for (const AnsiString& text :
         {AnsiString(""), AnsiString("-"), AnsiString("x"), AnsiString(" 1"), AnsiString("1 "), AnsiString("\n"),
          AnsiString("1.5"), AnsiString("2147483648"), AnsiString("99999999999999999999"), AnsiString("\xB0")}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "converted " << text.c_str();
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message, "'" + text + "' is not a valid integer value");
        }
    }
}

TEST(IntToStr, WritesDecimalWithMinusForNegatives)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(7), "7");
    EXPECT_EQ(IntToStr(-1), "-1");
    EXPECT_EQ(IntToStr(INT_MIN), "-2147483648");
}

}  // namespace
