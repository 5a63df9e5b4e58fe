#pragma once

#include <algorithm>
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
    // Encrypted with a password nobody gives.
    ZipBuilder& encryptedFile(std::string name, std::string content)
    {
        m_entries.push_back({ std::move(name), std::move(content), false, false, 0, true });
        return *this;
    }
    // An entry recording the Unix `mode`, type bits included (a link, a
    // device, a FIFO), with `content` (a link's target).
    ZipBuilder& withMode(std::string name, std::uint32_t mode, std::string content = {})
    {
        m_entries.push_back({ std::move(name), std::move(content), false, false, mode });
        return *this;
    }

    std::vector<std::uint8_t> bytes() const
    {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
        zip_source_keep(buffer);
        zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
        EXPECT_NE(za, nullptr);
        for (const auto& e : m_entries) {
            if (e.folder) {
                // zip_dir_add would append a "/": the name stays as given.
                zip_source_t* s = zip_source_buffer(za, nullptr, 0, 0);
                zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
                EXPECT_GE(i, 0) << e.name;
                zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (040755u) << 16);
                continue;
            }
            zip_source_t* s = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
            zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(i, 0) << e.name;
            zip_set_file_compression(za, zip_uint64_t(i), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
            if (e.mode)
                zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.mode << 16);
            if (e.encrypted) {
                EXPECT_EQ(zip_file_set_encryption(za, zip_uint64_t(i), ZIP_EM_AES_256, "secret"), 0) << e.name;
            }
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
        std::uint32_t mode = 0;
        bool encrypted = false;
    };
    std::vector<Entry> m_entries;
};

// The archive with its only entry declaring `size` uncompressed bytes, in
// its local header and in the central directory alike, whatever it holds.
inline std::vector<std::uint8_t> withDeclaredSize(std::vector<std::uint8_t> zip, std::uint32_t size)
{
    auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
    };
    const std::uint8_t local[] = { 'P', 'K', 3, 4 }, central[] = { 'P', 'K', 1, 2 };
    for (std::size_t at = 0; at + 4 <= zip.size(); ++at) {
        if (std::equal(local, local + 4, zip.begin() + at))
            put(at + 22);
        else if (std::equal(central, central + 4, zip.begin() + at))
            put(at + 24);
    }
    return zip;
}
