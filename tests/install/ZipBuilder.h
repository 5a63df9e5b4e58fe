/*
 * Collects entries through chained calls and builds a zip from them in memory with libzip. The
 * adders only record names and contents; bytes() does the zip work from that list and leaves it
 * unchanged, so each call builds a new archive. A failed add or close shows as a gtest expectation
 * failure, not in the returned value.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include <zip.h>

#include <gtest/gtest.h>

// A small zip archive built in memory, entries in the order added: files
// deflated under UTF-8 names, folders as entries of their own.
class ZipBuilder {
public:
    ZipBuilder& file(std::string name, std::string content)
    {
        m_entries.push_back({ std::move(name), std::move(content), false });
        return *this;
    }
    // Kept uncompressed, so a test can find and damage its bytes.
    ZipBuilder& storedFile(std::string name, std::string content)
    {
        m_entries.push_back({ std::move(name), std::move(content), false, true });
        return *this;
    }
    ZipBuilder& folder(std::string name)
    {
        m_entries.push_back({ std::move(name), {}, true });
        return *this;
    }

    std::vector<std::uint8_t> bytes() const
    {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
        // zip_close drops the archive's own reference to the source; this extra one keeps the
        // written bytes readable until zip_source_free below.
        zip_source_keep(buffer);
        zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
        EXPECT_NE(za, nullptr);
        for (const auto& e : m_entries) {
            if (e.folder) {
                // zip_dir_add would append a "/": the name stays as given.
                zip_source_t* s = zip_source_buffer(za, nullptr, 0, 0);
                zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
                EXPECT_GE(i, 0) << e.name;
                // The Unix mode sits in the upper 16 bits: octal 040755 is a directory with
                // rwxr-xr-x. It marks a folder even when the name has no trailing slash.
                zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (040755u) << 16);
                continue;
            }
            // libzip doesn't copy the content: it reads it in zip_close, so m_entries must stay
            // untouched until then.
            zip_source_t* s = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
            zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(i, 0) << e.name;
            zip_set_file_compression(za, zip_uint64_t(i), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        }
        EXPECT_EQ(zip_close(za), 0);
        zip_stat_t st;
        zip_source_stat(buffer, &st);
        zip_source_open(buffer);
        std::vector<std::uint8_t> out(st.size);
        zip_source_read(buffer, out.data(), out.size());
        zip_source_close(buffer);
        zip_source_free(buffer);
        return out;
    }

private:
    struct Entry {
        std::string name;
        std::string content;
        bool folder;
        bool stored = false;
    };
    std::vector<Entry> m_entries;
};
