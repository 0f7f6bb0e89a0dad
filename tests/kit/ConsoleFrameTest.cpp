// The server's console frame: status lines on an output descriptor.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "kit/ConsoleFrame.h"

namespace {

// Writes two status texts to a temporary file's descriptor, then reads the file back. Each text
// ends in one \n, and a CR or LF inside it becomes a space, so "said\r\nhello" comes out with two
// spaces.
TEST(ConsoleFrame, EveryStatusLineIsOneOutputLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    plat::CConsoleFrame frame(fileno(out));
    EXPECT_TRUE(frame.HasSystemWindow());
    EXPECT_EQ(frame.GetParentFrame(), &frame);
    frame.SetStatusText("Connected to host");
    frame.SetStatusText("peer said\r\nhello");
    std::rewind(out);
    char buffer[128] = {};
    const size_t count = std::fread(buffer, 1, sizeof(buffer) - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, count), "Connected to host\npeer said  hello\n");
}

}  // namespace
