/*
 * Runs PipeTransport over live connections inside one process and checks what both ends see. A
 * transport gets its pipe either through Attach, which takes an end that is already connected, or
 * through OpenServer, which takes a listening end and needs a client to connect; the calls after
 * that are Send, Receive and Close. Where one end would block on the other, a second thread plays
 * the peer. The last tests look at PipePair: the names it generates and which of its ends outlives
 * an exec.
 */
#include "ipc/pipe_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "base/text.h"
#include "tests/support/env_override.h"

namespace {

// Points the pipe directory at a fresh private directory for each test.
class PipeTransportTest : public ::testing::Test {
protected:
    // Declared before pipe_dir_, whose initializer reads root_.Path(). Destruction runs the other
    // way, so the override ends while the folder still exists.
    qs_test::TempFolder root_;
    qs_test::EnvOverride pipe_dir_{"QUILLSTROKE_PIPE_DIR", (root_.Path() / "pipes").string()};
};

TEST_F(PipeTransportTest, LongMessageArrivesOverSeveralReceivesIntoOneReusedBuffer) {
    PipePair pair(false);
    ASSERT_TRUE(pair.server.IsValid());
    ASSERT_TRUE(pair.client.IsValid());
    PipeTransport sender;
    PipeTransport receiver;
    sender.Attach(std::move(pair.client));
    ASSERT_TRUE(receiver.OpenServer(std::move(pair.server), true));

    // Larger than the socket buffers, so the writer must wait for the reader.
    std::vector<std::uint8_t> message(512 * 1024 + 123);
    // The bytes count up from 7 and wrap, so element 249 is 0 and the pattern repeats after 256
    // bytes. A piece that is lost, doubled or out of order changes the comparison at the end
    // unless it shifts the data by a multiple of 256.
    std::iota(message.begin(), message.end(), std::uint8_t{7});
    // Send needs its own thread: it does not return before the loop below has drained most of the
    // message. The lambda holds references to sender and message, so both must outlive the join.
    std::thread writer([&] { EXPECT_EQ(sender.Send(message.data(), static_cast<std::uint32_t>(message.size())), 0); });

    std::vector<std::uint8_t> got;
    const std::uint8_t* first_buffer = nullptr;
    int receives = 0;
    while (got.size() < message.size()) {
        std::uint32_t length = 0;
        const std::uint8_t* bytes = receiver.Receive(length);
        ASSERT_NE(bytes, nullptr);
        ASSERT_GT(length, 0u);
        ASSERT_LE(length, PipeTransport::kReceiveSize);
        if (first_buffer == nullptr) first_buffer = bytes;
        EXPECT_EQ(bytes, first_buffer);
        // The bytes are copied out before the next Receive, which writes into the same buffer.
        got.insert(got.end(), bytes, bytes + length);
        ++receives;
    }
    writer.join();
    // The message has 524411 bytes, so finishing in three receives would take at least one piece
    // of 174804 bytes or more.
    EXPECT_GE(receives, 4);
    EXPECT_EQ(got, message);
}

TEST_F(PipeTransportTest, AfterThePeerClosedReceiveIsNullAndSendIsMinus4WithoutASignal) {
    auto [server_end, client_end] = os::PipeHandle::ConnectedPair();
    PipeTransport transport;
    transport.Attach(std::move(server_end));
    client_end.Close();

    std::uint32_t length = 99;
    EXPECT_EQ(transport.Receive(length), nullptr);
    const char bytes[] = "after close";
    // A write to a closed peer would raise SIGPIPE and end this test program.
    EXPECT_EQ(transport.Send(bytes, sizeof bytes), PipeTransport::kSendFailed);
    // The literal is checked beside the named constant, so renumbering kSendFailed fails here. It
    // also shows that a second Send after the failure fails the same way.
    EXPECT_EQ(transport.Send(bytes, sizeof bytes), -4);
}

TEST_F(PipeTransportTest, AfterItsOwnCloseTheTransportIsClosed) {
    auto [server_end, client_end] = os::PipeHandle::ConnectedPair();
    PipeTransport transport;
    transport.Attach(std::move(server_end));
    transport.Close();
    EXPECT_FALSE(transport.IsOpen());
    std::uint32_t length = 0;
    EXPECT_EQ(transport.Receive(length), nullptr);
    EXPECT_EQ(transport.Send("x", 1), -4);
    // The peer sees the end of the stream.
    char byte = 0;
    // ReadSome takes the room in the buffer through this argument and writes the byte count back,
    // so it has to be a variable.
    std::uint32_t one = 1;
    EXPECT_FALSE(client_end.ReadSome(&byte, one));
}

TEST_F(PipeTransportTest, WithoutAPipeNothingWorksAndNothingBreaks) {
    PipeTransport transport;
    EXPECT_FALSE(transport.IsOpen());
    std::uint32_t length = 0;
    EXPECT_EQ(transport.Receive(length), nullptr);
    EXPECT_EQ(transport.Send("x", 1), -4);
    EXPECT_FALSE(transport.OpenServer(os::PipeHandle(), true));
    EXPECT_FALSE(transport.IsOpen());
}

TEST_F(PipeTransportTest, ClientConnectedBeforeOpenServerIsAccepted) {
    os::PipeHandle server_end = PipeTransport::CreateServerPipe(u"early");
    ASSERT_TRUE(server_end.IsValid());
    // The kernel queues a connection to a listening socket, so the client end is valid before
    // anyone accepts. That lets a single thread connect first and call OpenServer afterwards.
    os::PipeHandle client_end = PipeTransport::OpenClientPipe(u"early", false, false);
    ASSERT_TRUE(client_end.IsValid());

    PipeTransport server;
    ASSERT_TRUE(server.OpenServer(std::move(server_end), true));
    PipeTransport client;
    client.Attach(std::move(client_end));
    ASSERT_EQ(client.Send("ping", 4), 0);
    std::uint32_t length = 0;
    const std::uint8_t* bytes = server.Receive(length);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "ping");
}

TEST_F(PipeTransportTest, OpenClientPipeWaitsForTheServerToAppear) {
    std::thread late_server([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PipeTransport server;
        EXPECT_TRUE(server.OpenServer(PipeTransport::CreateServerPipe(u"late"), true));
    });
    // No pipe of this name exists for about the first 100 ms, so a single connection attempt would
    // fail here.
    os::PipeHandle client = PipeTransport::OpenClientPipe(u"late", false, false);
    late_server.join();
    EXPECT_TRUE(client.IsValid());
}

TEST_F(PipeTransportTest, PipePairNamesDifferWithinOneTick) {
    const std::string first = base::Utf16ToUtf8(PipePair::GenerateName());
    const std::string second = base::Utf16ToUtf8(PipePair::GenerateName());
    EXPECT_NE(first, second);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "ko.%x.", static_cast<unsigned>(::getpid()));
    EXPECT_EQ(first.rfind(prefix, 0), 0u) << first;
    // The prefix "ko.", two dots and three hex numbers of up to eight digits come to 3 + 2 + 24 =
    // 29 characters.
    EXPECT_LE(first.size(), 29u);
    // The last number counts up by one; the tick may or may not have moved.
    const auto counter = [](const std::string& name) { return std::stoul(name.substr(name.rfind('.') + 1), nullptr, 16); };
    // The counter is the hex number after the last dot: "ko.1a.2b.f" gives 15, and its successor
    // would end in 10.
    EXPECT_EQ(counter(second), counter(first) + 1);

    // Pairs made back to back all live at once, so no two share a name.
    std::vector<PipePair> pairs;
    for (int i = 0; i < 4; ++i) pairs.emplace_back(i % 2 == 0);
    for (const PipePair& pair : pairs) {
        EXPECT_TRUE(pair.server.IsValid());
        EXPECT_TRUE(pair.client.IsValid());
    }
}

TEST_F(PipeTransportTest, InheritableClientStaysOpenAcrossExec) {
    for (const bool inheritable : {false, true}) {
        PipePair pair(inheritable);
        ASSERT_TRUE(pair.client.IsValid());
        const int flags = ::fcntl(pair.client.Descriptor(), F_GETFD);
        EXPECT_EQ((flags & FD_CLOEXEC) == 0, inheritable);
        // The server end must close on exec in both cases; a child that inherited it would keep
        // the connection open after this process had closed its own copy.
        EXPECT_NE(::fcntl(pair.server.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
    }
}

}  // namespace
