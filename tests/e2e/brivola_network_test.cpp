// build/brivola against a server over a network that misbehaves, through a
// proxy that stops passing anything without closing: at the connect, at a
// post and at a refresh the run ends by the report within the time-out,
// with the library's error after it, over TLS in every mode as without;
// Alt+C, SIGTERM and SIGHUP during such a wait end the run at once by their
// usual path. A wrong setting ends the program
// before it touches the terminal. Once connected, no copy of the password
// is left in the process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/db_support.h"
#include "tests/support/net_servers.h"
#include "tests/support/prerequisite.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_server.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using net_test::StallProxy;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Options through(const ChatDatabase& db, const StallProxy& proxy, int timeout_s) {
  const std::string t = std::to_string(timeout_s);
  return chat_options(db.name(), {{"BRIVOLA_PORT", std::to_string(proxy.port())},
                                  {"BRIVOLA_CONNECT_TIMEOUT", t},
                                  {"BRIVOLA_READ_TIMEOUT", t},
                                  {"BRIVOLA_WRITE_TIMEOUT", t}});
}

// Stalls the proxy and posts `text`, with the program held still meanwhile
// so that its next statement is the post, not a timed refresh.
void post_into_the_stall(PtyTerminal& term, StallProxy& proxy, const std::string& text) {
  ASSERT_EQ(::kill(term.pid(), SIGSTOP), 0);
  proxy.stall();
  term.send(text);
  term.send(keys::enter);
  ASSERT_EQ(::kill(term.pid(), SIGCONT), 0);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(28, 18, "Wait..."); }, "the post waiting"));
}

const std::string kFieldGet = "Error BASE/1004  No exported method: FIELDGET";

// Quits the box and checks what the error output holds after the report.
void quit_and_expect_cause(PtyTerminal& term, const std::string& box, const std::string& cause,
                           const std::string& unsent, const char* unsent_words = "Not sent, your message was: ") {
  ASSERT_TRUE(term.wait_for([&] { return term.contains(box); }, "the alert box"));
  term.send("q");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  const std::string err = term.stderr_text();
  EXPECT_EQ(err.rfind("\r\n" + box + "\r\nCalled from ", 0), 0u) << err;
  EXPECT_NE(err.find(cause), std::string::npos) << err;
  const std::string tail = unsent.empty() ? "" : "\r\n" + std::string(unsent_words) + unsent + "\r\n";
  if (!tail.empty()) {
    ASSERT_GE(err.size(), tail.size()) << err;
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
  } else {
    EXPECT_EQ(err.find("Not sent"), std::string::npos) << err;
  }
}

TEST(BrivolaNetwork, AServerSilentAtTheConnectEndsInTheReportAfterTheConnectTimeout) {
  ChatDatabase db;
  StallProxy proxy(store_test::test_port(), StallProxy::Start::Stalled);
  PtyTerminal term(through(db, proxy, 2));
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(term.wait_for_text("Wait. Connection...."));
  const auto start = Clock::now();
  ASSERT_TRUE(term.wait_for([&] { return term.contains("Argument error: MYSQL_SELECT_DB"); }, "the box"));
  // The notice's pause (about 1 s), then the 2 s time-out.
  const double took = seconds_since(start);
  std::printf("connect stall: the box %.1f s after the notice\n", took);
  EXPECT_GE(took, 2.0);
  EXPECT_LT(took, 10.0);
  quit_and_expect_cause(term, "Error BASE/2020  Argument error: MYSQL_SELECT_DB",
                        "\r\nDatabase server 127.0.0.1 port " + std::to_string(proxy.port()) +
                            ": error 2013: Lost connection to server at 'handshake: reading initial communication "
                            "packet'",
                        "");
  EXPECT_NE(term.stderr_text().find("BRIVOLA_CONNECT_TIMEOUT"), std::string::npos);
}

// The post was sent and its answer never came: the report cannot say it
// was not stored.
TEST(BrivolaNetwork, APostToAServerThatStopsAnsweringEndsInTheReportWithTheUnsentText) {
  ChatDatabase db;
  StallProxy proxy(store_test::test_port());
  // No look for new messages: the post's own INSERT is what the stall holds
  // (a look's answer held instead would keep the INSERT from leaving).
  Options o = through(db, proxy, 2);
  o.env.emplace_back("BRIVOLA_LIVE", "off");
  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  post_into_the_stall(term, proxy, "nel silenzio");
  const auto start = Clock::now();
  ASSERT_TRUE(term.wait_for([&] { return term.contains(kFieldGet); }, "the box"));
  std::printf("post stall: the box after %.1f s\n", seconds_since(start));
  EXPECT_LT(seconds_since(start), 10.0);
  quit_and_expect_cause(
      term, kFieldGet,
      "\r\nDatabase server 127.0.0.1 port " + std::to_string(proxy.port()) + ": error 2013: Lost connection",
      "nel silenzio", "Perhaps not sent (no answer from the server in time), your message was: ");
  EXPECT_EQ(db.messages().size(), 0u);
}

TEST(BrivolaNetwork, ARefreshFromAServerThatStopsAnsweringEndsInTheReport) {
  ChatDatabase db;
  StallProxy proxy(store_test::test_port());
  PtyTerminal term(through(db, proxy, 2));
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  proxy.stall();
  term.send(keys::f5);
  const auto start = Clock::now();
  ASSERT_TRUE(term.wait_for([&] { return term.contains(kFieldGet); }, "the box"));
  std::printf("refresh stall: the box after %.1f s\n", seconds_since(start));
  EXPECT_LT(seconds_since(start), 10.0);
  quit_and_expect_cause(term, kFieldGet, "error 2013: Lost connection", "");
}

// An Enter typed while a refresh waits on a server that then is lost does
// not close the error box unseen: the box waits for a key pressed after it
// shows, and the report names everything typed, the letters after the
// Enter included.
TEST(BrivolaNetwork, KeysTypedIntoARefreshThatLosesItsServerLeaveTheBoxToTheUserAndAreReported) {
  ChatDatabase db;
  StallProxy proxy(store_test::test_port());
  PtyTerminal term(through(db, proxy, 2));
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("ciao");
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, "ciao"); }, "the first keys"));
  proxy.stall();
  term.send(keys::f5);
  term.send(" mondo");
  term.send(keys::enter);
  term.send("xyz");
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, "ciao mondo"); }, "the keys before the Enter"));
  quit_and_expect_cause(term, kFieldGet, "error 2013: Lost connection", "ciao mondo xyz");
}

// Keys typed while the server has stopped answering show in the field at
// once, whether a refresh (F5, the look for new messages off) or the look
// (on) is what waits, the moves that only bring the cursor back to the
// field's start included; Enter waits its turn, and once the server answers
// again the message is posted as typed. The server stays silent well past
// the time the keys are given to show.
TEST(BrivolaNetwork, KeysTypedWhileTheServerIsSilentShowAtOnceAndPostAfterIt) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "the look waits" : "a refresh waits");
    ChatDatabase db;
    StallProxy proxy(store_test::test_port());
    Options options = through(db, proxy, 30);
    options.env.emplace_back("BRIVOLA_LIVE", live ? "on" : "off");
    options.timeout = std::chrono::seconds(40);
    PtyTerminal term(options);
    ASSERT_TRUE(log_in(term, "anna", "lobby"));
    ASSERT_TRUE(wait_for_chat(term));
    term.send("ciao");
    ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, "ciao"); }, "the first keys"));
    proxy.stall();
    if (live) {
      // The next look goes out within two seconds (the first one, sent as
      // the chat opens, may be followed by the next only at the second
      // after next), or went out just before the stall and its answer is
      // held; it is read at most 1.5 s after it went out. Keys typed before
      // that read would be handled as usual.
      ASSERT_TRUE(term.wait_for([&] { return proxy.held() > 0; }, "the look or its answer held by the stall"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    } else {
      term.send(keys::f5);
    }
    term.send(" mondo");
    term.send(keys::left);
    term.send("!");
    // Up and Tab only bring the cursor back to the field's start.
    term.send(keys::up);
    term.send("C");
    term.send(keys::tab);
    term.send(keys::end);
    term.send("?");
    term.send(keys::enter);
    EXPECT_TRUE(term.wait_for(
        [&] { return term.text_is(27, 18, "Ciao mond!? ") && term.cursor().row == 27 && term.cursor().col == 29; },
        "the keys typed meanwhile, the cursor after the ?", std::chrono::milliseconds(10000)));
    // The clock goes on meanwhile, and the cursor stays where the keys left it.
    const std::string clock = term.text_at(29, 90, 8);
    EXPECT_TRUE(term.wait_for([&] { return term.text_at(29, 90, 8) != clock; }, "the clock's next second"));
    EXPECT_EQ(term.cursor().row, 27);
    EXPECT_EQ(term.cursor().col, 29);
    EXPECT_TRUE(db.messages().empty());
    proxy.resume();
    EXPECT_TRUE(term.wait_for([&] { return db.messages().size() == 1; }, "the post after the silence"));
    EXPECT_EQ(db.messages(), std::vector<std::string>{"anna|lobby|Ciao mond!?"});
    term.send(keys::escape);
    ASSERT_TRUE(term.wait_for_exit());
  }
}

// The same stalls over TLS, one run per mode, against a server with TLS
// (the verifying modes given its CA; its certificate names 127.0.0.1).
struct TlsStallCase {
  const char* mode;
  bool with_ca;
};
void PrintTo(const TlsStallCase& c, std::ostream* os) { *os << c.mode; }

class BrivolaTlsStall : public ::testing::TestWithParam<TlsStallCase> {
 protected:
  // Seconds, for the connect, the reads and the writes.
  static constexpr int kTimeout = 2;
  // A stalled statement waits to send and then for the answer, each at most
  // its time-out; the rest is slack for a loaded machine.
  static constexpr double kStatementBound = 2.0 * kTimeout + 4.0;
  // The chat refreshes 5 s after the previous refresh ended.
  static constexpr double kRefreshPeriod = 5.0;

  // One server for the cases a run of the program holds (ctest runs each
  // case alone): it takes seconds to start.
  static void SetUpTestSuite() { server_ = new testing_support::TlsServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok()) << "the TLS server did not start";
    auto admin = store::TMySQLServer::New("127.0.0.1", testing_support::kTlsUser, testing_support::kTlsPassword,
                                          server_->port());
    ASSERT_FALSE(admin->lError) << "cannot reach the TLS server: " << admin->Error();
    db_.emplace(std::move(admin));
    proxy_.emplace(server_->port());
  }

  Options options() const {
    const std::string t = std::to_string(kTimeout);
    std::vector<std::pair<std::string, std::string>> env = {{"BRIVOLA_PORT", std::to_string(proxy_->port())},
                                                            {"BRIVOLA_USER", testing_support::kTlsUser},
                                                            {"BRIVOLA_PASSWORD", testing_support::kTlsPassword},
                                                            {"BRIVOLA_SSL_MODE", GetParam().mode},
                                                            {"BRIVOLA_CONNECT_TIMEOUT", t},
                                                            {"BRIVOLA_READ_TIMEOUT", t},
                                                            {"BRIVOLA_WRITE_TIMEOUT", t}};
    if (GetParam().with_ca) env.emplace_back("BRIVOLA_SSL_CA", server_->file("ca.pem"));
    return chat_options(db_->name(), env);
  }

  // Logs in and posts once, so that the session is known to work; the
  // post's text crosses the proxy in clear only without TLS.
  void start_chatting(PtyTerminal& term) {
    ASSERT_TRUE(log_in(term, "anna", "lobby"));
    ASSERT_TRUE(wait_for_chat(term)) << term.stderr_text();
    term.send("prima");
    term.send(keys::enter);
    ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "prima"); }, "the first post"));
    const bool plain = std::string_view(GetParam().mode) == "DISABLED";
    EXPECT_EQ(proxy_->from_clients().find("prima") != std::string::npos, plain)
        << (plain ? "the session is not in clear" : "the session is not encrypted");
  }

  // Lets the held bytes through and waits until the server has closed the
  // chat's connection: by then it has done all the program sent it.
  std::vector<std::string> rows_once_the_server_has_all() {
    proxy_->resume();
    const auto start = Clock::now();
    while (db_->connections() > 0 && seconds_since(start) < 20.0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(db_->connections(), 0) << "the server still holds the chat's connection";
    return db_->messages();
  }

  static testing_support::TlsServer* server_;
  std::optional<ChatDatabase> db_;
  std::optional<StallProxy> proxy_;
};
testing_support::TlsServer* BrivolaTlsStall::server_ = nullptr;

// The tests' names are short: the scratch database is named after the test
// and cut at 64 characters, and the mode must stay in it.

// The post's answer never came: the report says the message may or may not
// have arrived. Its statement was held by the proxy, so once the proxy
// passes it on the server may store it after all, but once, and nothing else.
TEST_P(BrivolaTlsStall, StalledPostEndsInTime) {
  Options o = options();
  o.env.emplace_back("BRIVOLA_LIVE", "off");  // the post's own INSERT is what the stall holds
  PtyTerminal term(o);
  ASSERT_NO_FATAL_FAILURE(start_chatting(term));
  post_into_the_stall(term, *proxy_, "nel silenzio");
  const auto start = Clock::now();
  ASSERT_TRUE(term.wait_for([&] { return term.contains(kFieldGet); }, "the box"));
  const double took = seconds_since(start);
  std::printf("%s, post stall: the box after %.1f s (time-outs %d s, bound %.0f s)\n", GetParam().mode, took, kTimeout,
              kStatementBound);
  EXPECT_GE(took, kTimeout - 0.5) << "ended by the time-out, not before";
  EXPECT_LT(took, kStatementBound);
  quit_and_expect_cause(
      term, kFieldGet,
      "\r\nDatabase server 127.0.0.1 port " + std::to_string(proxy_->port()) + ": error 2013: Lost connection",
      "nel silenzio", "Perhaps not sent (no answer from the server in time), your message was: ");
  EXPECT_NE(term.stderr_text().find("BRIVOLA_READ_TIMEOUT"), std::string::npos) << term.stderr_text();

  const std::vector<std::string> rows = rows_once_the_server_has_all();
  const std::string first = "anna|lobby|prima", stalled = "anna|lobby|nel silenzio";
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], first);
  EXPECT_LE(std::count(rows.begin(), rows.end(), stalled), 1) << "stored twice";
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [&](const std::string& r) { return r != first && r != stalled; }),
            0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), first), 1);
  std::printf("%s: the stalled post %s stored once the proxy passed it on\n", GetParam().mode,
              std::count(rows.begin(), rows.end(), stalled) ? "was" : "was not");
}

// Nothing typed: the next timed refresh meets the stall and ends in the
// report, with no line about a message.
TEST_P(BrivolaTlsStall, StalledIdleEndsInTime) {
  PtyTerminal term(options());
  ASSERT_NO_FATAL_FAILURE(start_chatting(term));
  proxy_->stall();
  const auto start = Clock::now();
  ASSERT_TRUE(term.wait_for([&] { return term.contains(kFieldGet); }, "the box"));
  const double took = seconds_since(start);
  std::printf("%s, idle stall: the box after %.1f s (time-outs %d s, bound %.0f s)\n", GetParam().mode, took, kTimeout,
              kRefreshPeriod + kStatementBound);
  EXPECT_LT(took, kRefreshPeriod + kStatementBound);
  quit_and_expect_cause(term, kFieldGet, "error 2013: Lost connection", "");
  EXPECT_EQ(term.stderr_text().find("not sent"), std::string::npos) << term.stderr_text();
  EXPECT_EQ(rows_once_the_server_has_all(), std::vector<std::string>{"anna|lobby|prima"});
}

INSTANTIATE_TEST_SUITE_P(Modes, BrivolaTlsStall,
                         ::testing::Values(TlsStallCase{"DISABLED", false}, TlsStallCase{"PREFERRED", false},
                                           TlsStallCase{"REQUIRED", false}, TlsStallCase{"VERIFY_CA", true},
                                           TlsStallCase{"VERIFY_IDENTITY", true}),
                         [](const auto& param_info) { return std::string(param_info.param.mode); });

// A host name whose name server never answers (a private resolv.conf, bound
// over the system's in a mount namespace the test makes, names a silent
// name server on a loopback address): the lookup ends within the connect
// time-out, and Alt+C ends it at once, as at every later step.
TEST(BrivolaNetwork, AHostNameWhoseNameServerNeverAnswersEndsWithinTheTimeOutAndAltCEndsItAtOnce) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    BRIVOLA_PREREQUISITE_MISSING() << "unshare -m is not permitted here: no private resolv.conf for the test";
  // The silent name server: takes every query, answers none. On port 53 of
  // a loopback address of its own, drawn at random (127.83.x.y), so that
  // runs at the same time never meet.
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(udp, 0);
  std::random_device random;
  std::string address;
  int error = 0;
  for (int attempt = 0; attempt < 20 && address.empty(); ++attempt) {
    const unsigned host = 0x7F530000u | (random() % 0xFFFEu + 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(host);
    if (::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      address = "127.83." + std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
    else error = errno;
    if (error != EADDRINUSE) break;
  }
  if (address.empty()) {
    ::close(udp);
    BRIVOLA_PREREQUISITE_MISSING() << "cannot listen on port 53 of 127.83.x.y here (not root?): "
                                   << std::strerror(error);
  }
  testing_support::TempDir dir("brivola-resolv");
  // Real time is bounded in fractions of the resolver's own time-out, the
  // wait that must not happen: generous for a loaded machine.
  constexpr int kResolverTimeout = 30;
  std::ofstream(dir / "resolv.conf") << "nameserver " << address << "\noptions timeout:" << kResolverTimeout
                                     << " attempts:1\n";
  ChatDatabase db;
  struct Case {
    const char* name;
    int timeout_s;
    bool cancel;
  } const cases[] = {{"the time-out", 2, false}, {"Alt+C", 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = std::to_string(c.timeout_s);
    Options o = chat_options(db.name(), {{"BRIVOLA_HOST", "db.brivola-test.invalid"},
                                         {"BRIVOLA_CONNECT_TIMEOUT", t},
                                         {"BRIVOLA_READ_TIMEOUT", t},
                                         {"BRIVOLA_WRITE_TIMEOUT", t}});
    const std::string program = o.argv[0];
    o.argv = {"unshare",          "-m", "sh", "-c", "mount --bind \"$1\" /etc/resolv.conf && exec \"$0\"", program,
              dir / "resolv.conf"};
    PtyTerminal term(o);
    ASSERT_TRUE(log_in(term, "anna", "lobby"));
    ASSERT_TRUE(term.wait_for_text("Wait. Connection...."));
    const auto start = Clock::now();
    if (c.cancel) {
      term.send(keys::alt('c'));
      ASSERT_TRUE(term.wait_for_exit(Millis(20'000)));
      const double took = seconds_since(start);
      std::printf("name server silent, Alt+C: ended after %.2f s\n", took);
      EXPECT_LT(took, kResolverTimeout / 6.0) << "at once, not after the resolver's time-out";
      EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
      EXPECT_TRUE(term.terminal_restored());
      continue;
    }
    ASSERT_TRUE(term.wait_for([&] { return term.contains("Argument error: MYSQL_SELECT_DB"); }, "the box"));
    const double took = seconds_since(start);
    std::printf("name server silent: the box %.1f s after the notice\n", took);
    EXPECT_LT(took, kResolverTimeout / 3.0) << "the notice's pause and the 2 s time-out, not the resolver's";
    quit_and_expect_cause(term, "Error BASE/2020  Argument error: MYSQL_SELECT_DB",
                          "\r\nDatabase server db.brivola-test.invalid port " +
                              std::to_string(store_test::test_port()) + ": error 2005: Unknown server host",
                          "");
    EXPECT_NE(term.stderr_text().find("name server"), std::string::npos) << term.stderr_text();
  }
  ::close(udp);
}

struct CancelCase {
  const char* name;
  int signal;  // 0: Alt+C
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class BrivolaNetworkCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(BrivolaNetworkCancel, DuringAStalledPostEndsAtOnceWithTheUnsentText) {
  ChatDatabase db;
  StallProxy proxy(store_test::test_port());
  // No look for new messages: the post's own INSERT is what the stall holds.
  Options o = through(db, proxy, 60);
  o.env.emplace_back("BRIVOLA_LIVE", "off");
  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  post_into_the_stall(term, proxy, "mai arrivato");
  const auto start = Clock::now();
  if (GetParam().signal) ASSERT_EQ(::kill(term.pid(), GetParam().signal), 0);
  else term.send(keys::alt('c'));
  ASSERT_TRUE(term.wait_for_exit(Millis(20'000)));
  const double took = seconds_since(start);
  std::printf("%s during the stall: ended after %.2f s\n", GetParam().name, took);
  // Half the time-out: the cancel ended the wait, not the time-out, however
  // loaded the machine.
  EXPECT_LT(took, 30.0) << "long before the 60 s time-out";
  // Alt+C and SIGINT (Ctrl+Break) keep the cancel's status; SIGTERM and
  // SIGHUP end with 128 + the signal.
  const int sig = GetParam().signal;
  EXPECT_EQ(term.exit_status().code, sig && sig != SIGINT ? 128 + sig : 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  const std::string err = term.stderr_text();
  EXPECT_EQ(err.rfind("\r\nCancelled at: ", 0), 0u) << err;
  EXPECT_NE(err.find("MYSQL_READ_QUERY_RESULT"), std::string::npos) << "the levels show where it waited: " << err;
  EXPECT_NE(err.find("MAIN ("), std::string::npos) << err;
  EXPECT_EQ(err.find("Database server"), std::string::npos) << "a cancel is no failure";
  // The INSERT left: the proxy may pass it on yet.
  const std::string tail =
      "\r\nPerhaps not sent (the program ended before the server answered), your message was: mai arrivato\r\n";
  ASSERT_GE(err.size(), tail.size()) << err;
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(Ways, BrivolaNetworkCancel,
                         ::testing::Values(CancelCase{"AltC", 0}, CancelCase{"SIGTERM", SIGTERM},
                                           CancelCase{"SIGHUP", SIGHUP}, CancelCase{"SIGINT", SIGINT}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(BrivolaSettings, AWrongSettingEndsTheProgramBeforeItTouchesTheTerminal) {
  struct Case {
    const char* variable;
    const char* value;
    const char* message;
  } const cases[] = {
      {"BRIVOLA_PORT", "abc", "BRIVOLA_PORT=\"abc\": not a port number from 1 to 65535"},
      {"BRIVOLA_PORT", " 34010", "BRIVOLA_PORT=\" 34010\": not a port number from 1 to 65535"},
      {"BRIVOLA_READ_TIMEOUT", "0", "BRIVOLA_READ_TIMEOUT=\"0\": not a number of seconds from 1 to 3600"},
      {"BRIVOLA_SSL_MODE", "ON",
       "BRIVOLA_SSL_MODE=\"ON\": not one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA, "
       "VERIFY_IDENTITY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    Options o = chat_options("e2e_unused", {{c.variable, c.value}});
    PtyTerminal term(o);
    ASSERT_TRUE(term.wait_for_exit());
    EXPECT_EQ(term.exit_status().code, 2) << term.exit_status().describe();
    EXPECT_EQ(term.stderr_text(), std::string("brivola: ") + c.message + "\n");
    EXPECT_EQ(term.output(), "") << "not a byte to the terminal";
  }
}

// The person's option files under a temporary HOME give the account, the
// port and the database; the client's own file is read after ~/.my.cnf; a
// file's character set does not reach the connection, so a byte above 127
// still goes into the table as it is.
TEST(BrivolaOptionFiles, TheAccountComesFromTheFilesAndTheConnectionStaysLatin1) {
  ChatDatabase db;
  Options o = chat_options(
      "", {{"BRIVOLA_PORT", ""}, {"BRIVOLA_USER", ""}, {"BRIVOLA_PASSWORD", ""}, {"BRIVOLA_DATABASE", ""}});
  const std::string home = test_state_dir();
  ::mkdir((home + "/config").c_str(), 0700);
  ::mkdir((home + "/config/brivola").c_str(), 0700);
  std::ofstream(home + "/.my.cnf") << "[client]\ndefault-character-set = utf8mb4\nport = " << store_test::test_port()
                                   << "\nuser = " << store_test::kAdminUser
                                   << "\npassword = wrong-password\ndatabase = not_this_one\n";
  std::ofstream(home + "/config/brivola/my.cnf")
      << "[brivola]\npassword = \"" << store_test::kAdminPassword << "\"\ndatabase = " << db.name() << "\n";
  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term)) << term.stderr_text();
  term.send("perch\u00e8");
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "perch\u00e8"); }, "the post"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.stderr_text();
  // Code page 437's byte for the letter, unchanged.
  EXPECT_EQ(db.messages(), std::vector<std::string>{"anna|lobby|perch\x8a"});
}

// How many times `needle` stands in the readable memory of `pid`, not
// counting those right after `except`; nullopt when that memory cannot be
// read at all.
std::optional<int> copies_in_memory(pid_t pid, const std::string& needle, const std::string& except = "") {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) return std::nullopt;
  int copies = 0;
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
    // Read in pieces that overlap by the needle's length; the reserved
    // giants of a sanitizer's shadow memory hold no program data.
    if (to - from > (1ul << 32)) continue;
    constexpr std::size_t kPiece = 1 << 20;
    std::string bytes(kPiece + needle.size(), '\0');
    for (unsigned long at = from; at < to; at += kPiece) {
      const std::size_t want = static_cast<std::size_t>(std::min<unsigned long>(to - at, kPiece + needle.size()));
      const ssize_t n = ::pread(mem, bytes.data(), want, static_cast<off_t>(at));
      if (n <= 0) break;
      const std::string_view piece(bytes.data(), static_cast<std::size_t>(n));
      for (std::size_t i = piece.find(needle); i != std::string_view::npos && i < kPiece; i = piece.find(needle, i + 1))
        if (except.empty() || i < except.size() || piece.substr(i - except.size(), except.size()) != except) ++copies;
    }
  }
  ::close(mem);
  return copies;
}

TEST(BrivolaSecrets, OnceConnectedThePasswordIsNowhereInTheProcess) {
  ChatDatabase db;
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  const std::string password = store_test::kAdminPassword;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime keeps its own copy of the environment, out of
  // the program's reach; the environment itself is checked below.
  const auto copies = copies_in_memory(term.pid(), password, "BRIVOLA_PASSWORD=");
#else
  const auto copies = copies_in_memory(term.pid(), password);
#endif
  if (::geteuid() != 0) {
    // Without privileges, a process that cannot be dumped cannot be read
    // either, even by its parent.
    EXPECT_FALSE(copies.has_value()) << "the process can be read: it is dumpable";
  } else {
    ASSERT_TRUE(copies.has_value());
    EXPECT_EQ(*copies, 0) << "copies of the password in memory";
    ASSERT_GT(*copies_in_memory(term.pid(), store_test::kAdminUser), 0) << "the search finds what is there";
    const std::string env = testing_support::read_file("/proc/" + std::to_string(term.pid()) + "/environ");
    EXPECT_EQ(env.find(password), std::string::npos) << "the environment's copy";
  }
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0);
}

}  // namespace
}  // namespace e2e
