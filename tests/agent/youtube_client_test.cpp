/*
 * Checks the video upload client from the inside out: first the parsers for login, category and
 * photo answers and the text escapers, which run on plain strings, then CYouTubeClient itself. The
 * client tests run against a local fake HTTP server whose handler scripts each reply. Settings and
 * redirects must point the client there before it makes a request. What the client keeps from a
 * reply, such as the token or the category scheme, is read back through SetUploadSettings followed
 * by LastUploadSettings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_http_server.h"
#include "upload_replies.h"
#include "upload_service_fixture.h"
#include "upload_text.h"
#include "youtube_client.h"

using lumi::test::FakeHttpServer;
using lumi::test::HttpExchange;

namespace {

// Three of the four categories carry yt:assignable; Shows is deprecated. Music stands before Autos
// so that document order and term order differ, and the escaped ampersand in the Autos label shows
// whether entities are decoded. The XML prologue is exactly 38 characters, which
// DamagedCategoryDocuments relies on.
constexpr char kCategories[] =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<app:categories xmlns:app='http://www.w3.org/2007/app' xmlns:atom='http://www.w3.org/2005/Atom' "
    "xmlns:yt='http://gdata.youtube.com/schemas/2007' fixed='yes' "
    "scheme='http://gdata.youtube.com/schemas/2007/categories.cat'>"
    "<atom:category term='Music' label='Music'><yt:assignable/></atom:category>"
    "<atom:category term='Autos' label='Autos &amp; Vehicles'><yt:assignable/></atom:category>"
    "<atom:category term='Shows' label='Shows'><yt:deprecated/></atom:category>"
    "<atom:category term='Comedy' label='Comedy'><yt:assignable/><yt:browsable regions='US'/></atom:category>"
    "</app:categories>";

// An Auth line counts only once its line feed has arrived, so an answer cut off after "Auth=TOK"
// is refused rather than giving a possibly shortened token. A carriage return before the line feed
// is not part of the token.
TEST(UploadRepliesTest, LoginAnswerGivesTheTokenOfACompleteAuthLine) {
  struct Case {
    std::string answer;
    bool ok;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"SID=1\r\nLSID=2\r\nAuth=TOK\r\n", true, "TOK"},
      {"SID=1\nLSID=2\nAuth=TOK\n", true, "TOK"},
      {"SID=1\nAuth=TOK", false, ""},  // last line without a line feed
      {"", false, ""},
      {"Error=BadAuthentication\n", false, ""},
      {"Auth=\n", false, ""},
      {std::string("Auth=T\0K\n", 8), false, ""},
      {"Auth=T\x1bK\n", false, ""},
  };
  for (const Case& c : cases) {
    // The preset value shows that a refused answer leaves the caller's string untouched instead of
    // emptying it.
    std::string token = "before";
    EXPECT_EQ(c.ok, ParseLoginAnswer(c.answer, &token)) << c.answer;
    EXPECT_EQ(c.ok ? c.token : "before", token) << c.answer;
  }
}

TEST(UploadRepliesTest, CategoryDocumentKeepsAssignableCategoriesOnly) {
  CategoryDocument parsed;
  ASSERT_TRUE(ParseCategoryDocument(kCategories, &parsed));
  EXPECT_EQ("http://gdata.youtube.com/schemas/2007/categories.cat", parsed.scheme);
  // The parser keeps document order; sorting by term shows up only in the client's CategoryAt.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Music", "Music"}, {"Autos", "Autos & Vehicles"}, {"Comedy", "Comedy"}};
  EXPECT_EQ(expected, parsed.categories);
}

TEST(UploadRepliesTest, DamagedCategoryDocuments) {
  CategoryDocument parsed;
  EXPECT_FALSE(ParseCategoryDocument("", &parsed));
  EXPECT_FALSE(ParseCategoryDocument("not xml at all", &parsed));
  // 200 characters end inside the root element's start tag, before any category.
  EXPECT_FALSE(ParseCategoryDocument(std::string(kCategories).substr(0, 200), &parsed));
  // Well-formed XML with an assignable category is still refused here, so being parseable is not
  // enough.
  EXPECT_FALSE(ParseCategoryDocument("<feed><category term='a' label='b'><yt:assignable/></category></feed>", &parsed));
  // A broken prologue: the text after the first '>' is tried.
  ASSERT_TRUE(ParseCategoryDocument("<?xml version='9' !!>" + std::string(kCategories).substr(38), &parsed));
  // substr(38) drops the good prologue, so the broken one stands directly before the root element
  // and all three assignable categories must survive.
  EXPECT_EQ(3u, parsed.categories.size());
  // An outside entity is never fetched.
  const std::string withEntity =
      "<!DOCTYPE app:categories [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
      "<app:categories><c term='t' label='&x;'><yt:assignable/></c></app:categories>";
  // Refusing the document and parsing it without the entity's text are both accepted; only file
  // content in the label fails.
  if (ParseCategoryDocument(withEntity, &parsed)) {
    ASSERT_EQ(1u, parsed.categories.size());
    EXPECT_EQ(std::string::npos, parsed.categories[0].second.find("root:"));
  }
}

// Missing or unusable fields fall back to an empty session and album 0, with no error result. An
// unclosed SessionId counts as missing, 99999999999 does not fit int32_t and gives 0, and a NUL
// inside the session id comes out as a line feed.
TEST(UploadRepliesTest, PhotoSessionAnswer) {
  struct Case {
    std::string answer;
    std::string session;
    int32_t album;
  };
  const std::vector<Case> cases = {
      {"<r><SessionId>S1</SessionId><AlbumId>9</AlbumId></r>", "S1", 9},
      {"<SessionId a='1'>S 2</SessionId>", "S 2", 0},
      {std::string("<SessionId>A\0B</SessionId>", 26), "A\nB", 0},
      {"<SessionId>S1", "", 0},
      {"<AlbumId>abc</AlbumId>", "", 0},
      {"<AlbumId>99999999999</AlbumId>", "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const PhotoSessionAnswer parsed = ParsePhotoSessionAnswer(c.answer);
    EXPECT_EQ(c.session, parsed.sessionId) << c.answer;
    EXPECT_EQ(c.album, parsed.albumId) << c.answer;
  }
}

// The escapers are not interchangeable. A space becomes %20 in PercentEncode, + in FormEncode, and
// stays a space in SlugEncode, which escapes the percent sign, control characters and each UTF-8
// byte of é. PathSegmentEncode keeps @ but escapes / and ?, which would otherwise change the URL's
// structure.
TEST(UploadTextTest, Escapes) {
  EXPECT_EQ("A%20C%261", upload_text::PercentEncode("A C&1"));
  EXPECT_EQ("p%26w%3D1+x", upload_text::FormEncode("p&w=1 x"));
  EXPECT_EQ("p&w=1 x", upload_text::FormDecode("p%26w%3D1+x"));
  EXPECT_EQ("a@b.c", upload_text::PathSegmentEncode("a@b.c"));
  EXPECT_EQ("a%2Fb%3F", upload_text::PathSegmentEncode("a/b?"));
  EXPECT_EQ("clip one.mp4", upload_text::SlugEncode("clip one.mp4"));
  EXPECT_EQ("50%25 %C3%A9%0D", upload_text::SlugEncode("50% \xC3\xA9\r"));
  EXPECT_EQ("a%22b%0D%0A", upload_text::FormDataNameEscape("a\"b\r\n"));
}

class YouTubeClientTest : public ::testing::Test {
 protected:
  // Call this before the client's first request. Login and API traffic for port 80 goes to the
  // fake server's own port; the upload host gets no redirect because these tests only compare its
  // URL.
  void Serve(FakeHttpServer& server) {
    SetUploadSetting("VideoLoginHost", "http://login.test");
    SetUploadSetting("VideoApiHost", "http://api.test");
    SetUploadSetting("VideoUploadHost", "https://uploads.test");
    AddRedirect("login.test", 80, server.port());
    AddRedirect("api.test", 80, server.port());
  }
};

// Splits at & before decoding, so an encoded & inside a value cannot start a new field:
// "Passwd=p%26w%3D1" stays one field and becomes "Passwd=p&w=1".
std::vector<std::string> FormFields(const std::string& body) {
  std::vector<std::string> fields;
  size_t start = 0;
  // The <= lets an empty body, or one ending in &, yield a last empty field. After the final field
  // start is size + 1, which ends the loop.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    fields.push_back(upload_text::FormDecode(body.substr(start, end - start)));
    start = end + 1;
  }
  return fields;
}

TEST_F(YouTubeClientTest, LoginPostsTheEncodedFormAndKeepsTheToken) {
  FakeHttpServer server([](const HttpExchange&) {
    return FakeHttpServer::Answer(200, "SID=1\r\nLSID=2\r\nAuth=TOK\r\n");
  });
  Serve(server);
  CYouTubeClient client;
  client.SetSource("Vistamo");
  ASSERT_EQ(1, client.ClientLogin("a@b.c", "p&w=1"));
  EXPECT_TRUE(client.HasToken());
  EXPECT_EQ("https://uploads.test/feeds/users/a@b.c/uploads", client.UploadUrl());
  const auto exchanges = server.Exchanges();
  ASSERT_EQ(1u, exchanges.size());
  EXPECT_EQ("POST", exchanges[0].method);
  EXPECT_EQ("/youtube/accounts/ClientLogin", exchanges[0].target);
  EXPECT_EQ("Vistamo", exchanges[0].Header("User-Agent"));
  EXPECT_EQ("application/x-www-form-urlencoded", exchanges[0].Header("Content-Type"));
  const std::vector<std::string> expected = {"Email=a@b.c", "Passwd=p&w=1", "service=youtube", "source=Vistamo"};
  EXPECT_EQ(expected, FormFields(exchanges[0].body));

  // HasToken only tells that a token exists; its value becomes visible through the upload
  // settings.
  client.SetUploadSettings(u"t", u"d", u"k", u"Music", u"public");
  EXPECT_EQ("TOK", client.LastUploadSettings()["auth_token"]);
}

TEST_F(YouTubeClientTest, LoginOverHttpsRefusesACertificateForAnotherName) {
  const auto other = lumi::test::MakeTestCertificate("other.test");
  FakeHttpServer server([](const HttpExchange&) { return FakeHttpServer::Answer(200, "Auth=TOK\n"); }, &other);
  SetUploadSetting("VideoLoginHost", "https://login.test");
  AddRedirect("login.test", 443, server.port());
  // The server's own certificate is given as the CA file, so the refusal comes from the name: it
  // is made for other.test while the client asks for login.test.
  setenv("LUMIDISC_HTTP_CA_FILE", other.certFile.c_str(), 1);
  CYouTubeClient client;
  EXPECT_EQ(0, client.ClientLogin("a@b.c", "secret"));
  EXPECT_FALSE(client.HasToken());
  EXPECT_TRUE(server.Exchanges().empty());  // the password never left
}

TEST_F(YouTubeClientTest, FailedLoginsClearTheToken) {
  std::vector<std::string> answers = {"SID=1\r\nLSID=2\r\nAuth=TOK\r\n", "Error=BadAuthentication\n", "", ""};
  // The handler captures this counter and the answers by reference, so both are declared before
  // the server and outlive it.
  size_t next = 0;
  FakeHttpServer server([&](const HttpExchange&) {
    const std::string body = answers[next++];
    // next is already advanced here: requests 1 and 2 get status 200, request 3 a 403 with an
    // empty body, and request 4 an empty string, which stands for a dropped connection. A fifth
    // request would read past the answers.
    return next == 4 ? std::string() : FakeHttpServer::Answer(next == 3 ? 403 : 200, body);
  });
  Serve(server);
  CYouTubeClient client;
  ASSERT_EQ(1, client.ClientLogin("a@b.c", "pw"));
  for (int i = 0; i < 3; ++i) {  // garbage, empty, dropped connection
    EXPECT_EQ(0, client.ClientLogin("a@b.c", "pw")) << i;
    EXPECT_FALSE(client.HasToken()) << i;
  }
  client.SetUploadSettings(u"t", u"d", u"k", u"c", u"p");
  EXPECT_EQ("", client.LastUploadSettings()["auth_token"]);
}

TEST_F(YouTubeClientTest, CategoriesCountAssignableTermsInTermOrder) {
  FakeHttpServer server([](const HttpExchange&) { return FakeHttpServer::Answer(200, kCategories); });
  Serve(server);
  CYouTubeClient client;
  std::string term, label;
  EXPECT_FALSE(client.CategoryAt(0, &term, &label));  // before any load
  ASSERT_EQ(1, client.LoadCategories());
  EXPECT_EQ("/schemas/2007/categories.cat", server.Exchanges().at(0).target);
  ASSERT_EQ(3, client.CategoryCount());
  // A negative index gives the first category. Index 3 is past the end and must empty the term,
  // since the string still holds "Music" from the step before.
  const std::vector<std::pair<int, std::string>> expected = {
      {-5, "Autos"}, {0, "Autos"}, {1, "Comedy"}, {2, "Music"}, {3, ""}};
  for (const auto& [index, expectedTerm] : expected) {
    client.CategoryAt(index, &term, &label);
    EXPECT_EQ(expectedTerm, term) << index;
  }
  client.CategoryAt(0, &term, &label);
  EXPECT_EQ("Autos & Vehicles", label);
  // The scheme comes from the loaded document, even though category "c" is not in it.
  client.SetUploadSettings(u"t", u"d", u"k", u"c", u"p");
  EXPECT_EQ("http://gdata.youtube.com/schemas/2007/categories.cat", client.LastUploadSettings()["category_scheme"]);
}

TEST_F(YouTubeClientTest, CategoriesWithoutContentLengthOrXmlCountNothing) {
  int call = 0;
  FakeHttpServer server([&](const HttpExchange&) {
    // Written by hand to leave out Content-Length: the categories are complete and valid, yet the
    // load must still count none.
    if (++call == 1) return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + kCategories;
    return FakeHttpServer::Answer(200, "<html>oops");
  });
  Serve(server);
  CYouTubeClient client;
  EXPECT_EQ(0, client.LoadCategories());
  EXPECT_EQ(0, client.LoadCategories());
  EXPECT_EQ(0, client.CategoryCount());
}

TEST(YouTubeUploadSettingsTest, PrivacyAndTexts) {
  SetUploadSetting("VideoDeveloperKey", "KEY-1_a");
  CYouTubeClient client;
  // "private" matches in different letter cases, and an empty privacy means not private.
  for (const auto& [privacy, value] : std::vector<std::pair<std::u16string, std::string>>{
           {u"PRIVATE", "true"}, {u"Private", "true"}, {u"public", "false"}, {u"", "false"}}) {
    ASSERT_EQ(1, client.SetUploadSettings(u"A&B <C>", u"d\u00e9", u"t", u"Music", privacy));
    auto settings = client.LastUploadSettings();
    EXPECT_EQ(value, settings["privacy"]);
    // Title markup characters stay unescaped in the settings, while the description's U+00E9 is
    // turned from UTF-16 into the two UTF-8 bytes C3 A9.
    EXPECT_EQ("A&B <C>", settings["video_title"]);
    EXPECT_EQ("d\xC3\xA9", settings["video_description"]);
    EXPECT_EQ("KEY-1_a", settings["developer_key"]);
    EXPECT_EQ("ytapi-mirelon-vistamo", settings["client_id"]);
  }
}

}  // namespace
