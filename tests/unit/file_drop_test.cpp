#include <gtest/gtest.h>

#include <string>

#include "services/file_drop/payload.hpp"

using quor::fail;
using quor::file_drop::dropped_file_payload;
using quor::platform::DroppedFile;

// Bytes that no JSON string could carry as they are: a zip's header, zero bytes, a lone UTF-16 half, high bytes.
TEST(FileDropPayload, BytesSurviveTheTripAndFailuresCarryTheirReason) {
    const std::string binary("PK\x03\x04\x00\x00\xff\xfe\xd8\x00\x80", 11);
    const struct {
        DroppedFile file;
        std::string json;
    } cases[] = {
        {{"script.docx", binary}, R"({"data":"UEsDBAAA//7YAIA=","name":"script.docx"})"},
        {{"empty.txt", std::string()}, R"({"data":"","name":"empty.txt"})"},
        {{"big.txt", fail("the file is larger than 20 MB")},
         R"({"error":"the file is larger than 20 MB","name":"big.txt"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(dropped_file_payload(c.file).dump(), c.json);
}
