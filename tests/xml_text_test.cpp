// The text of SVG and HTML: escaped, and invalid UTF-8 replaced.
#include <gtest/gtest.h>

#include <string>

#include "plan/xml_text.h"

namespace {

TEST(XmlText, EscapesAndReplaces) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"<a & \"b\" 'c'>", "&lt;a &amp; &quot;b&quot; &#39;c&#39;&gt;"},
        {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
        {std::string("nul\0bell\a", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
        {"\xC3\xA9 \xE2\x88\x92 \xF0\x9F\x8E\xB5", "\xC3\xA9 \xE2\x88\x92 \xF0\x9F\x8E\xB5"},
        {"\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // not UTF-8, and cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE
    };
    for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out) << c.in;
}

}  // namespace
