/*
 * Reads real files through a DOS handle and a FileWindow and compares the bytes with what was
 * written. Each test opens its file first, then asks for blocks by position; the window keeps its
 * state between reads, so the tests go forward, jump back and change the file underneath to see
 * that no stale bytes come out.
 */
#include "transfer/file_window.h"

#include <gtest/gtest.h>

#include <string>

#include "dos_dir.h"
#include "pc/dos.h"

namespace transfer {
namespace {

struct FileWindowTest : testing::DosDir {
    void Open(const std::string& content) {
        Put("F.BIN", content);
        ASSERT_EQ(pc::dos::Open("F.BIN", pc::dos::AccessRead | pc::dos::ShareDenyNone, handle), pc::dos::Ok);
    }
    ~FileWindowTest() override { pc::dos::Close(handle); }

    // Reads blocks of `block` bytes from 0 to the end, as the sender does.
    std::string ReadAll(uint16_t block, int* blocks = nullptr) {
        std::string out;
        uint32_t pos = 0;
        for (int n = 1;; ++n) {
            uint8_t data[1024];
            // The length goes in as the size wanted and comes back as the size read, so it is set
            // anew for each block; block may not exceed the 1024 bytes of data.
            uint16_t length = block, error = 0;
            const bool last = window.Read(handle, pos, data, length, error);
            EXPECT_EQ(error, 0);
            out.append(reinterpret_cast<char*>(data), length);
            pos += length;
            if (last) {
                if (blocks) *blocks = n;
                return out;
            }
        }
    }

    FileWindow window;
    uint16_t handle = 0xFFFF;
};

TEST_F(FileWindowTest, EmptyFileIsOneLastBlockOfLengthZero) {
    Open("");
    int blocks = 0;
    EXPECT_EQ(ReadAll(1024, &blocks), "");
    EXPECT_EQ(blocks, 1);
}

TEST_F(FileWindowTest, FileOfOneBlockIsOneLastFullBlock) {
    const std::string content = Pattern(1024);
    Open(content);
    int blocks = 0;
    EXPECT_EQ(ReadAll(1024, &blocks), content);
    EXPECT_EQ(blocks, 1);
}

TEST_F(FileWindowTest, SizesAroundTheWindowComeBackWhole) {
    // The sizes lie on and beside 8192, and 65537 takes the position past 16 bits: in blocks of
    // 1024 its last one is a single byte at 65536.
    for (size_t size : {1023u, 8191u, 8192u, 8193u, 20000u, 65537u}) {
        const std::string content = Pattern(size, static_cast<unsigned>(size));
        Open(content);
        window.Reset();
        EXPECT_EQ(ReadAll(1024), content) << size;
        // No Reset here: the window has to find its way back from the end to 0 by itself.
        EXPECT_EQ(ReadAll(256), content) << size;
        pc::dos::Close(handle);
    }
}

TEST_F(FileWindowTest, GoingBackReadsTheFileAgainNotTheOldWindow) {
    const std::string content = Pattern(30000);
    Open(content);
    uint8_t data[1024];
    uint16_t length = 1024, error = 0;
    // The last of these reads is at 19456, so 4096 lies well behind.
    for (uint32_t pos = 0; pos < 20000; pos += 1024) window.Read(handle, pos, data, length, error);
    // The file changes under the sender; a resend from 4096 must show it.
    {
        uint16_t w = 0, h2 = 0;
        uint32_t at = 0;
        ASSERT_EQ(pc::dos::Open("F.BIN", pc::dos::AccessWrite | pc::dos::ShareDenyNone, h2), pc::dos::Ok);
        pc::dos::Seek(h2, pc::dos::FromStart, 4096, at);
        pc::dos::Write(h2, "CHANGED", 7, w);
        pc::dos::Close(h2);
    }
    length = 512;
    EXPECT_FALSE(window.Read(handle, 4096, data, length, error));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 7), "CHANGED");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 7, 505), content.substr(4096 + 7, 505));
}

TEST_F(FileWindowTest, AFileThatShrinksEndsAtItsNewEnd) {
    const std::string content = Pattern(20000);
    Open(content);
    uint8_t data[1024];
    uint16_t length = 1024, error = 0;
    EXPECT_FALSE(window.Read(handle, 0, data, length, error));
    // 9000 is 8 * 1024 + 808, so from position 8192 on only 808 bytes may still come, though the
    // file had 20000 when the first block was read.
    ASSERT_EQ(::truncate(Host("F.BIN").c_str(), 9000), 0);
    std::string out(reinterpret_cast<char*>(data), length);
    uint32_t pos = 1024;
    bool last = false;
    while (!last) {
        length = 1024;
        last = window.Read(handle, pos, data, length, error);
        out.append(reinterpret_cast<char*>(data), length);
        pos += length;
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(out, content.substr(0, 9000));
}

TEST_F(FileWindowTest, AReadErrorIsTheLastBlockWithItsCode) {
    Open("abc");
    uint8_t data[1024];
    uint16_t length = 1024, error = 0;
    // With its handle closed the read must fail. It still returns true, with length 0, so a loop
    // that runs until the last block ends on an error too.
    pc::dos::Close(handle);
    EXPECT_TRUE(window.Read(handle, 0, data, length, error));
    EXPECT_EQ(error, pc::dos::InvalidHandle);
    EXPECT_EQ(length, 0);
}

}  // namespace
}  // namespace transfer
