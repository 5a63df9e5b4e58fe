// Texts of any bytes kept in JSON: a file name in another encoding comes
// back byte for byte, written by the tree or a value at a time alike.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/core/JsonWriter.h"

namespace {

TEST(JsonBytes, AnyBytesComeBackAsTheyWere)
{
    const std::string gbk = "/home/u/\xbd\xb2\xb8\xe5.docx"; // 讲稿 in GBK
    for (const std::string& bytes : { std::string("/home/u/讲稿.docx"), gbk, std::string("a\0b", 3), std::string() }) {
        SCOPED_TRACE(bytes);
        const auto tree = core::bytesJson<nlohmann::json>(bytes);
        auto back = core::bytesFromJson(nlohmann::json::parse(tree.dump()));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, bytes);

        std::string written;
        core::JsonWriter w(written);
        w.beginObject();
        w.key("path");
        w.bytes(bytes);
        w.endObject();
        auto parsed = nlohmann::ordered_json::parse(written);
        auto again = core::bytesFromJson(parsed["path"]);
        ASSERT_TRUE(again) << written;
        EXPECT_EQ(*again, bytes);
    }
    EXPECT_TRUE(core::bytesJson<nlohmann::json>("讲稿").is_string()) << "a valid text stays a plain text";
    EXPECT_FALSE(core::bytesFromJson(nlohmann::json(3)));
    EXPECT_FALSE(core::bytesFromJson(nlohmann::json { { "bytes", "not base64!" } }));
}

} // namespace
