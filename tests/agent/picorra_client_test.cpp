/*
 * Checks the photo client from the bytes of a SOAP reply up to finished uploads, against HTTP
 * servers inside the test process. Envelopes go straight through the reply parsers first, then
 * through Login and GetAlbums over redirected connections. The upload tests log in during SetUp,
 * queue files and start the client's thread. They then compare two records: the status messages
 * collected by a window on the test thread and the requests seen by the fake server. Statuses are
 * delivered while the test thread pumps messages, so each upload test pumps, joins the thread and
 * then compares.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "picorra_client.h"
#include "picorra_replies.h"
#include "support/fake_http_server.h"
#include "support/test_support.h"
#include "types/text.h"
#include "upload_service_fixture.h"
#include "window/window.h"
#include "zmc_frame.h"

using lumi::test::FakeHttpServer;
using lumi::test::HttpExchange;

namespace {

// Declares the prefixes SOAP-ENV and p, which the bodies use without declaring them. The body goes
// in as it is, so a caller has to write & as &amp; itself.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:p=\"http://soap.picorra.com/PicorraCore\"><SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The status can be set because SOAP 1.1 sends a fault over HTTP with status 500.
std::string SoapAnswer(const std::string& body, int status = 200) {
  return FakeHttpServer::Answer(status, Envelope(body), "Content-Type: text/xml; charset=utf-8\r\n");
}

// The auth code reads "A C&1" once the XML is decoded. Its space and & must be escaped again in a
// query, so the upload tests expect A%20C%261. The smart host up.test is the name those tests
// redirect to their own server.
const std::string kLoginAnswer = SoapAnswer(
    "<p:LoginResponse><authcode>A C&amp;1</authcode><preferencedate>2008-01-01T00:00:00Z</preferencedate>"
    "<podhost>pod.test</podhost><adhost>ad.test</adhost><smarthost>http://up.test/</smarthost>"
    "<priceversion>3</priceversion></p:LoginResponse>");

// The text between <tag> and </tag>, "?" when missing.
std::string Element(const std::string& xml, const std::string& tag) {
  const size_t open = xml.find("<" + tag + ">");
  const size_t close = xml.find("</" + tag + ">");
  if (open == std::string::npos || close == std::string::npos) return "?";
  // The 2 stands for the angle brackets of the opening tag. In "<type>5</type>" open is 0 and
  // close is 7, so the text starts at 0 + 4 + 2 = 6 and is 7 - 0 - 4 - 2 = 1 character long.
  // Escapes such as &lt; stay as sent.
  return xml.substr(open + tag.size() + 2, close - open - tag.size() - 2);
}

TEST(PicorraRepliesTest, RepliesReadFromBytes) {
  PhotoLoginReply login;
  ASSERT_TRUE(ParsePhotoLoginReply(Envelope("<p:LoginResponse><authcode>A C&amp;1</authcode>"
                                            "<smarthost>http://up.test/</smarthost></p:LoginResponse>"),
                                   &login));
  EXPECT_EQ("A C&1", login.authCode);
  EXPECT_EQ("http://up.test/", login.smartHost);

  PhotoAlbumsReply albums;
  // More albums listed than the total: the cache keeps `total` of them.
  ASSERT_TRUE(ParsePhotoAlbumsReply(
      Envelope("<p:GetAlbumsResponse><total>1</total><albums><album><id>-1</id><name>x</name></album>"
               "<album><id>2</id><name>y</name></album></albums></p:GetAlbumsResponse>"),
      &albums));
  EXPECT_EQ(1, albums.total);
  ASSERT_EQ(1u, albums.albums.size());
  // Ids are signed, so -1 comes through as it is.
  EXPECT_EQ(-1, albums.albums[0].id);
}

TEST(PicorraRepliesTest, DamagedRepliesFail) {
  const std::string fault = Envelope(
      "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>down</faultstring></SOAP-ENV:Fault>");
  const std::string login = Envelope("<p:LoginResponse><authcode>a</authcode></p:LoginResponse>");
  const std::vector<std::string> damaged = {
      "", "garbage", fault, login.substr(0, login.size() / 2),
      Envelope("<p:GetAlbumsResponse><total>1</total></p:GetAlbumsResponse>"),  // the other operation's answer
      "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]><x>&b;</x>",
  };
  for (const std::string& bytes : damaged) {
    // The reply starts with a value of its own, so a parser that wrote to it before the whole
    // answer was accepted would be noticed.
    PhotoLoginReply reply{"kept", "", "", ""};
    EXPECT_FALSE(ParsePhotoLoginReply(bytes, &reply)) << bytes;
    EXPECT_EQ("kept", reply.authCode);
  }
  PhotoAlbumsReply albums;
  albums.total = 9;
  EXPECT_FALSE(ParsePhotoAlbumsReply(fault, &albums));
  EXPECT_FALSE(ParsePhotoAlbumsReply(login, &albums));
  // The envelope and the operation are right here and just the number is not, yet the total of 9
  // survives: nothing is stored until the reply has been read in full.
  EXPECT_FALSE(ParsePhotoAlbumsReply(Envelope("<p:GetAlbumsResponse><total>x</total></p:GetAlbumsResponse>"),
                                     &albums));
  EXPECT_EQ(9, albums.total);
}

class PicorraClientTest : public ::testing::Test {
 protected:
  // Puts the service address in the settings and sends connections for soap.test to the fake
  // server's port. The client still works with the real name, which the request path and the
  // certificate check depend on. The port must fit the scheme, 443 for https and 80 for http.
  void UseSoap(FakeHttpServer& server, bool secure = false) {
    SetUploadSetting("PhotoSoapEndpoint", secure ? "https://soap.test/PicorraCore/v2" : "http://soap.test/PicorraCore/v2");
    AddRedirect("soap.test", secure ? 443 : 80, server.port());
  }
  CPicorraClient client_;
};

TEST_F(PicorraClientTest, LoginSendsTheChildrenInOrderAndKeepsTheAuthCode) {
  FakeHttpServer server([](const HttpExchange&) { return kLoginAnswer; });
  UseSoap(server);
  std::u16string authCode;
  // The first two arguments do not reach the service as user name or password: the body checked
  // below carries the third and fourth.
  ASSERT_EQ(0, client_.Login(u"ignored", u"ignored", u"me@x.test", u"p<w>", &authCode));
  EXPECT_EQ(u"A C&1", authCode);
  EXPECT_EQ(u"A C&1", client_.AuthCode());
  EXPECT_EQ(u"http://up.test/", client_.SmartHost());
  const auto exchanges = server.Exchanges();
  ASSERT_EQ(1u, exchanges.size());
  EXPECT_EQ("/PicorraCore/v2", exchanges[0].target);
  EXPECT_EQ("\"http://soap.picorra.com/PicorraCore/Login\"", exchanges[0].Header("SOAPAction"));
  const std::string& body = exchanges[0].body;
  const size_t login = body.find("PicorraCore:Login");
  ASSERT_NE(std::string::npos, login);
  std::vector<size_t> positions;
  // The password p<w> has to arrive escaped, and the two fields without a value are sent as empty
  // elements and not left out.
  for (const char* child : {"<subscriberid>1000000</subscriberid>", "<email>me@x.test</email>",
                            "<password>p&lt;w&gt;</password>", "<partnerid/>", "<mobileno/>"}) {
    positions.push_back(body.find(child));
    EXPECT_NE(std::string::npos, positions.back()) << child;
  }
  // Rising offsets in the body mean that the children were written in the order listed. The check
  // after it puts them behind the operation's name, so a match further up in the envelope does not
  // count.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_LT(login, positions.front());
}

// The user name and password are kept in fields of 260 characters: the
// service sees at most 259 of each, and a surrogate pair is never split.
TEST_F(PicorraClientTest, LoginSendsTheUserNameAndPasswordCutTo259Characters) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string sent;
  };
  const std::u16string smile = u"\U0001F600";  // two UTF-16 units
  // In "a pair across the cut" the pair takes units 259 and 260, so keeping 259 would leave half a
  // character, and 258 are sent. In "a pair just inside" it takes units 258 and 259 and stays
  // whole, sent as four UTF-8 bytes.
  const Case cases[] = {
      {"shorter", std::u16string(258, u'a'), std::string(258, 'a')},
      {"exactly 259", std::u16string(259, u'b'), std::string(259, 'b')},
      {"a full pipe field", std::u16string(511, u'c'), std::string(259, 'c')},
      {"600 characters", std::u16string(600, u'd'), std::string(259, 'd')},
      {"a pair across the cut", std::u16string(258, u'e') + smile + u"f", std::string(258, 'e')},
      {"a pair just inside", std::u16string(257, u'g') + smile + u"h", std::string(257, 'g') + "\xF0\x9F\x98\x80"},
  };
  FakeHttpServer server([](const HttpExchange&) { return kLoginAnswer; });
  UseSoap(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string authCode;
    ASSERT_EQ(0, client_.Login(u"", u"", c.text, c.text + u"!", &authCode));
    const auto exchanges = server.Exchanges();
    ASSERT_FALSE(exchanges.empty());
    EXPECT_EQ(c.sent, Element(exchanges.back().body, "email"));
    // The password is one character longer: cut the same way.
    const std::string password = c.text.size() + 1 < 260 ? c.sent + "!" : c.sent;
    EXPECT_EQ(password, Element(exchanges.back().body, "password"));
  }
}

TEST_F(PicorraClientTest, FailedLoginsKeepTheState) {
  // One good login comes first, so there is a state to lose. The three failures are a SOAP fault,
  // a body that is not XML, and an empty answer, for which the server closes the connection.
  std::vector<std::string> answers = {
      kLoginAnswer,
      SoapAnswer("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>bad</faultstring>"
                 "</SOAP-ENV:Fault>",
                 500),
      FakeHttpServer::Answer(200, "garbage"), ""};
  size_t next = 0;
  // Answers are handed out by request count, so this relies on one request per Login. A repeated
  // request would run past the list, where at() throws.
  FakeHttpServer server([&](const HttpExchange&) { return answers.at(next++); });
  UseSoap(server);
  std::u16string authCode;
  ASSERT_EQ(0, client_.Login(u"", u"", u"a", u"b", &authCode));
  for (int i = 0; i < 3; ++i) {
    authCode = u"unchanged";
    EXPECT_EQ(1, client_.Login(u"", u"", u"a", u"b", &authCode)) << i;
    EXPECT_EQ(u"unchanged", authCode);
    // Neither the caller's text nor the client's own code changes, so a session from an earlier
    // login stays usable after a failed one.
    EXPECT_EQ(u"A C&1", client_.AuthCode());
  }
}

TEST_F(PicorraClientTest, LoginOverHttpsChecksTheServiceName) {
  const auto good = lumi::test::MakeTestCertificate("soap.test");
  {
    // The certificate is its own authority here and names soap.test, so both the trust and the
    // name check pass.
    FakeHttpServer server([](const HttpExchange&) { return kLoginAnswer; }, &good);
    UseSoap(server, true);
    setenv("LUMIDISC_HTTP_CA_FILE", good.certFile.c_str(), 1);
    std::u16string authCode;
    EXPECT_EQ(0, client_.Login(u"", u"", u"a", u"b", &authCode));
    EXPECT_EQ(u"A C&1", authCode);
  }
  const auto other = lumi::test::MakeTestCertificate("other.test");
  FakeHttpServer server([](const HttpExchange&) { return kLoginAnswer; }, &other);
  // Drops the redirect to the first server, which no longer exists, before soap.test:443 is
  // pointed to the second.
  unsetenv("LUMIDISC_HTTP_CONNECT_TO");
  UseSoap(server, true);
  // The second certificate is trusted as well, so the wrong name is the one reason left to refuse
  // the connection.
  setenv("LUMIDISC_HTTP_CA_FILE", other.certFile.c_str(), 1);
  std::u16string authCode;
  EXPECT_EQ(1, client_.Login(u"", u"", u"a", u"secret", &authCode));
  // No request arrived, so the password was not sent to a server whose name did not match.
  EXPECT_TRUE(server.Exchanges().empty());
}

TEST_F(PicorraClientTest, AlbumsAreCutTo32BitIdsAnd1023CharactersAndNeverReadPastTheCache) {
  const std::string longName(1100, 'n');
  FakeHttpServer server([&](const HttpExchange& exchange) {
    EXPECT_NE(std::string::npos, exchange.body.find("<authcode/>"));
    EXPECT_EQ("5", Element(exchange.body, "type"));
    // The total says 3 but two albums are listed, which separates the count reported from the
    // albums held.
    return SoapAnswer("<p:GetAlbumsResponse><total>3</total><owned>2</owned><shared>0</shared><albums>"
                      "<album><id>4294967303</id><name>First</name><acl>private</acl><firsttnurl/>"
                      "<numberImages>1</numberImages></album>"
                      "<album><id>12</id><name>" + longName + "</name><acl>public</acl><firsttnurl/>"
                      "<numberImages>0</numberImages></album></albums></p:GetAlbumsResponse>");
  });
  UseSoap(server);
  int32_t count = -1;
  ASSERT_EQ(0, client_.GetAlbums(5, &count));  // before a login: an empty auth code
  // The count is the service's total, not the number of albums held. A caller looping up to it
  // must check AlbumAt's result, which is false for index 2 here.
  EXPECT_EQ(3, count);
  PhotoAlbum album{0, u""};
  ASSERT_TRUE(client_.AlbumAt(0, &album));
  EXPECT_EQ(7, album.id);  // 2^32 + 7
  EXPECT_EQ(u"First", album.name);
  ASSERT_TRUE(client_.AlbumAt(1, &album));
  EXPECT_EQ(12, album.id);
  EXPECT_EQ(1023u, album.name.size());
  // Set to a known value again, so that the two refused indexes are seen to leave the album alone.
  album = {0, u"given"};
  EXPECT_FALSE(client_.AlbumAt(2, &album));
  EXPECT_FALSE(client_.AlbumAt(-1, &album));
  EXPECT_EQ(u"given", album.name);
}

// A window on the test thread that records the photo status messages.
class StatusWindow {
 public:
  StatusWindow() {
    // RegisterClassW fails for a name that is already registered, and each upload test makes a
    // window, so the class is registered once per process.
    static const bool registered = [] {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = Proc;
      window_class.lpszClassName = u"PhotoStatusRecorder";
      return RegisterClassW(&window_class) != 0;
    }();
    EXPECT_TRUE(registered);
    // The last argument travels to Proc in the CREATESTRUCTW of WM_NCCREATE; that is how the
    // static procedure finds its object.
    window_ = CreateWindowExW(0, u"PhotoStatusRecorder", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, this);
  }
  ~StatusWindow() { DestroyWindow(window_); }
  HWND window() const { return window_; }
  // Pumps until `count` statuses arrived.
  void WaitFor(size_t count) {
    while (statuses.size() < count) {
      // A failed ASSERT leaves just this method. The caller goes on and its comparison then shows
      // which statuses did arrive.
      ASSERT_GT(LumiPumpMessages(10000), 0) << "no final status";
    }
  }
  std::vector<std::pair<int, int>> statuses;

 private:
  static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      // The pointer is stored in the window before its handle is given to the client, so a status
      // message finds it set. The message still goes on to DefWindowProcW, whose result lets the
      // creation continue.
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    } else if (message == WM_AGENT_PHOTO_UPLOAD_STATUS) {
      auto* self = reinterpret_cast<StatusWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      self->statuses.emplace_back(static_cast<int>(wParam), static_cast<int>(lParam));
      return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  HWND window_;
};

class PhotoUploadTest : public PicorraClientTest {
 protected:
  // Waits (bounded in looks) until `done()`.
  template <typename Done>
  static bool WaitUntil(Done done) {
    for (int i = 0; i < 2000000; ++i) {
      if (done()) return true;
      std::this_thread::yield();
    }
    return done();
  }
  // Logs in (smart server http://up.test/) and routes up.test:80 to the fake.
  void SetUp() override {
    InstallTouchShell();
    // This server lives until the end of SetUp. That is enough, because the client keeps the auth
    // code and the smart host, and an upload does not ask the SOAP service again.
    FakeHttpServer soap([](const HttpExchange&) { return kLoginAnswer; });
    UseSoap(soap);
    std::u16string authCode;
    ASSERT_EQ(0, client_.Login(u"", u"", u"a", u"b", &authCode));
    client_.SetStatusWindow(status_.window());
  }

  // Writes the file and puts it in the client's queue. The order of the calls is the order of the
  // upload.
  std::u16string AddFile(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    lumi::test::WriteFile(path, bytes);
    client_.InsertUploadFile(lumi::Utf8ToUtf16(path));
    return lumi::Utf8ToUtf16(path);
  }

  // Waits for `count` statuses, then for the thread's end, so a status
  // too many shows.
  void Finish(size_t count) {
    status_.WaitFor(count);
    client_.JoinFinishedThread();
    // Comes after the join, so a status posted late by the thread is in the list before it is
    // compared.
    LumiPumpMessages(0);
  }

  std::string folder_ = lumi::test::MakeTempDir("photos");
  // Destroyed before client_, which belongs to the base class, so the upload thread must be done
  // with the window by then. A test that starts an upload therefore has to call Finish.
  StatusWindow status_;
};

TEST_F(PhotoUploadTest, ThreeFilesIntoAnExistingAlbum) {
  FakeHttpServer up([](const HttpExchange& exchange) {
    if (exchange.method == "GET") return FakeHttpServer::Answer(200, "<r><SessionId>S1</SessionId></r>");
    return FakeHttpServer::Answer(200, "<ok/>");
  });
  AddRedirect("up.test", 80, up.port());
  AddFile("a.jpg", "AAAA");
  AddFile("b.jpg", "BBBB");
  AddFile("c.jpg", "CCCC");
  client_.InitExistingAlbumUpload(77);
  // Five statuses: the start, one for each of the three images, and the end.
  Finish(5);
  client_.JoinFinishedThread();
  // The first number is 1 for the start, 3 for an image sent, 2 for a failure and 4 for an upload
  // that succeeded as a whole. The second is the share of images handled, rounded down: 1 of 3
  // gives 33 and 2 of 3 gives 66.
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {3, 33}, {3, 66}, {3, 100}, {4, 100}};
  EXPECT_EQ(expected, status_.statuses);
  EXPECT_EQ(u"Confirm", ShellMessageIcon(u"Photo"));
  const auto exchanges = up.Exchanges();
  // Each file has a session of its own, one GET and one POST, so three files make six requests.
  // That is also why each session expects 1 image and the sequence number is 0.
  ASSERT_EQ(6u, exchanges.size());
  EXPECT_EQ("/startsession.suup?authcode=A%20C%261&ExpectedImages=1&AlbumID=77&Src=QKP", exchanges[0].target);
  EXPECT_EQ("up.test", exchanges[0].Header("Host"));
  EXPECT_EQ("/uploadimage.suup?authcode=A%20C%261&SessionId=S1&SequenceNumber=0&AlbumID=77&Src=QKP",
            exchanges[1].target);
  EXPECT_EQ("multipart/form-data; boundary=fksdta9t7fpo", exchanges[1].Header("Content-Type"));
  // The file name is sent without its folder, and the image bytes stand unchanged between the
  // blank line and the closing boundary.
  EXPECT_EQ("--fksdta9t7fpo\r\nContent-Disposition: form-data; name=\"a\"; filename=\"a.jpg\"\r\n"
            "Content-Type: image/pjpeg\r\n\r\nAAAA\r\n--fksdta9t7fpo--\r\n",
            exchanges[1].body);
}

// The caption from the scripts is cut to 259 characters.
TEST_F(PhotoUploadTest, TheCaptionOfANewAlbumIsCutTo259Characters) {
  FakeHttpServer up([](const HttpExchange& exchange) {
    if (exchange.method == "GET") return FakeHttpServer::Answer(200, "<SessionId>S</SessionId><AlbumId>4</AlbumId>");
    return FakeHttpServer::Answer(200, "");
  });
  AddRedirect("up.test", 80, up.port());
  AddFile("a.jpg", "A");
  client_.InitNewAlbumUpload(std::u16string(600, u'c'));
  // Two statuses are enough for one file: the image that creates a new album sends none of its
  // own, just the start and the end are reported.
  Finish(2);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {4, 100}}), status_.statuses);
  const auto exchanges = up.Exchanges();
  ASSERT_EQ(2u, exchanges.size());
  // The cut caption goes into both requests, since the album has no id yet when the image is sent.
  const std::string caption = "&AlbumCaption=" + std::string(259, 'c') + "&Src=QKP";
  EXPECT_EQ("/startsession.suup?authcode=A%20C%261&ExpectedImages=1" + caption, exchanges[0].target);
  EXPECT_EQ("/uploadimage.suup?authcode=A%20C%261&SessionId=S&SequenceNumber=0" + caption, exchanges[1].target);
}

// The auth code and the smart server of the service's answer are kept
// whole, however long: a cut auth code is a wrong credential, and here a
// cut smart server would lose its port (":8080" becoming ":80").
TEST_F(PhotoUploadTest, TheServicesAuthCodeAndSmartServerAreKeptWhole) {
  const std::string label(62, 'h');
  const std::string host = label + "." + label + "." + label + "." + std::string(55, 'h') + ".test";
  ASSERT_EQ(249u, host.size());
  const std::string authCode(600, 'K');
  FakeHttpServer soap([&](const HttpExchange&) {
    return SoapAnswer("<p:LoginResponse><authcode>" + authCode + "</authcode><smarthost>http://" + host +
                      ":8080</smarthost></p:LoginResponse>");
  });
  UseSoap(soap);
  std::u16string answered;
  ASSERT_EQ(0, client_.Login(u"", u"", u"a", u"b", &answered));
  EXPECT_EQ(lumi::Utf8ToUtf16(authCode), answered);
  EXPECT_EQ(lumi::Utf8ToUtf16("http://" + host + ":8080"), client_.SmartHost());

  FakeHttpServer up([](const HttpExchange& exchange) {
    if (exchange.method == "GET") return FakeHttpServer::Answer(200, "<SessionId>S</SessionId>");
    return FakeHttpServer::Answer(200, "");
  });
  AddRedirect(host, 8080, up.port());
  AddFile("a.jpg", "A");
  client_.InitExistingAlbumUpload(5);
  Finish(3);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {3, 100}, {4, 100}}), status_.statuses);
  const auto exchanges = up.Exchanges();
  ASSERT_EQ(2u, exchanges.size());
  EXPECT_EQ("/startsession.suup?authcode=" + authCode + "&ExpectedImages=1&AlbumID=5&Src=QKP", exchanges[0].target);
  // The port belongs in the Host header here because 8080 is not the default for http. The tests
  // on port 80 expect the bare name.
  EXPECT_EQ(host + ":8080", exchanges[0].Header("Host"));
}

TEST_F(PhotoUploadTest, AFailingPostFailsItsImageAndTheUpload) {
  int posts = 0;
  FakeHttpServer up([&](const HttpExchange& exchange) {
    if (exchange.method == "GET") return FakeHttpServer::Answer(200, "<SessionId>S1</SessionId>");
    // Counts the POSTs, so it is the second image that is refused, after its session was opened
    // normally.
    return FakeHttpServer::Answer(++posts == 2 ? 500 : 200, "");
  });
  AddRedirect("up.test", 80, up.port());
  AddFile("a.jpg", "A");
  AddFile("b.jpg", "B");
  AddFile("c.jpg", "C");
  client_.InitExistingAlbumUpload(77);
  Finish(5);
  // The failed image counts in the share like the others, 66 after two of three, and the third is
  // still sent. One failure is enough to make the end status 2 instead of 4.
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {3, 33}, {2, 66}, {3, 100}, {2, 100}};
  EXPECT_EQ(expected, status_.statuses);
  EXPECT_EQ(u"Error", ShellMessageIcon(u"Photo"));
}

TEST_F(PhotoUploadTest, NewAlbumIsCreatedByTheFirstImageThatSucceeds) {
  int sessions = 0;
  FakeHttpServer up([&](const HttpExchange& exchange) {
    if (exchange.method == "GET") {
      // The first file gets no session, so no image is posted for it and the album is still to be
      // created by the next file.
      if (++sessions == 1) return FakeHttpServer::Answer(503, "");
      return FakeHttpServer::Answer(200, "<SessionId>S2</SessionId><AlbumId>9</AlbumId>");
    }
    return FakeHttpServer::Answer(200, "");
  });
  AddRedirect("up.test", 80, up.port());
  AddFile("a.jpg", "A");
  AddFile("b.jpg", "B");
  AddFile("c.jpg", "C");
  client_.InitNewAlbumUpload(u"Trip & Fun");
  Finish(3);
  // The first file fails and the second creates the album, both without a status. The third, sent
  // into the finished album, reports 100, and the end is 2 because of the first.
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {3, 100}, {2, 100}};
  EXPECT_EQ(expected, status_.statuses);
  const auto exchanges = up.Exchanges();
  // One refused GET for the first file, then a GET and a POST for each of the other two.
  ASSERT_EQ(5u, exchanges.size());
  EXPECT_EQ("/startsession.suup?authcode=A%20C%261&ExpectedImages=1&AlbumCaption=Trip%20%26%20Fun&Src=QKP",
            exchanges[0].target);
  EXPECT_EQ(exchanges[0].target, exchanges[1].target);  // the second file creates the album
  EXPECT_EQ("/uploadimage.suup?authcode=A%20C%261&SessionId=S2&SequenceNumber=0&AlbumCaption=Trip%20%26%20Fun&Src=QKP",
            exchanges[2].target);
  // Once the service has answered with album id 9, the caption is replaced by the id; with the
  // caption again, the third file would ask for another album.
  EXPECT_EQ("/startsession.suup?authcode=A%20C%261&ExpectedImages=1&AlbumID=9&Src=QKP", exchanges[3].target);
}

TEST_F(PhotoUploadTest, MissingFileAndDroppedConnectionFailWithoutLosingTheQueue) {
  FakeHttpServer up([](const HttpExchange&) { return std::string(); });  // closes every connection
  AddRedirect("up.test", 80, up.port());
  client_.InsertUploadFile(lumi::Utf8ToUtf16(folder_ + "/missing.jpg"));
  AddFile("a.jpg", "A");
  client_.InitExistingAlbumUpload(1);
  Finish(4);
  // The missing file gives 50 as one of two, and the dropped connection gives 100. The last pair
  // looks the same but is the end status of the upload.
  const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 50}, {2, 100}, {2, 100}};
  EXPECT_EQ(expected, status_.statuses);
}

TEST_F(PhotoUploadTest, RequestsDuringAnUploadChangeNothingOfItAndQueuedFilesWaitForTheNextStart) {
  // These three are declared before the server because its handler uses them by reference. Locals
  // are destroyed in reverse order, so they outlive it.
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  FakeHttpServer up([&](const HttpExchange& exchange) {
    if (exchange.method == "GET") {
      std::unique_lock<std::mutex> guard(lock);
      // The first session hangs until released (or, should the test fail
      // before, until the bound).
      changed.wait_for(guard, std::chrono::seconds(60), [&] { return released; });
      return FakeHttpServer::Answer(200, "<SessionId>S1</SessionId>");
    }
    return FakeHttpServer::Answer(200, "");
  });
  AddRedirect("up.test", 80, up.port());
  AddFile("a.jpg", "A");
  AddFile("b.jpg", "B");
  client_.InitExistingAlbumUpload(77);
  // A request seen by the server proves that the upload is under way and held in its first
  // session, so the two calls below surely fall into a running upload.
  ASSERT_TRUE(WaitUntil([&] { return up.HeadersSeen() == 1; }));
  AddFile("c.jpg", "C");               // waits for the next start
  client_.InitExistingAlbumUpload(88);  // the running upload keeps album 77
  {
    // The flag is changed under the lock. Otherwise the change and the notification could fall
    // between the handler's look at the flag and its wait, and it would sleep until the bound.
    std::lock_guard<std::mutex> guard(lock);
    released = true;
  }
  changed.notify_all();
  Finish(5);
  // The second start is answered with another {1, 0} and has no other effect. The shares of 50 and
  // 100 show that the third file is not counted in the running upload.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {1, 0}, {3, 50}, {3, 100}, {4, 100}}), status_.statuses);
  auto exchanges = up.Exchanges();
  ASSERT_EQ(4u, exchanges.size());
  for (const auto& exchange : exchanges) EXPECT_NE(std::string::npos, exchange.target.find("AlbumID=77&"));
  EXPECT_NE(std::string::npos, exchanges[3].body.find("filename=\"b.jpg\""));

  // Finish counts the statuses from the start of the list, so the old ones have to go before the
  // next upload.
  status_.statuses.clear();
  client_.InitExistingAlbumUpload(88);
  Finish(3);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {3, 100}, {4, 100}}), status_.statuses);
  exchanges = up.Exchanges();
  // The server's record goes on from the first upload: four requests from before and two new ones,
  // at indexes 4 and 5, for the file that waited.
  ASSERT_EQ(6u, exchanges.size());
  EXPECT_NE(std::string::npos, exchanges[4].target.find("AlbumID=88&"));
  EXPECT_NE(std::string::npos, exchanges[5].body.find("filename=\"c.jpg\""));
}

}  // namespace
