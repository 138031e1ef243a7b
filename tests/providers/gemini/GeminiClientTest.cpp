#include "providers/gemini/GeminiClient.h"

#include <gtest/gtest.h>

#include <mutex>

#include "model/QuotaError.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "support/FakeHttpServer.h"
#include "support/FixedClock.h"
#include "support/Fixtures.h"
#include "support/TempDirectory.h"

namespace kestrane::providers {
namespace {

namespace fs = std::filesystem;
using model::LimitWindow;
using platform::Date;
using AuthType = GeminiClient::AuthType;
using Variables = std::map<std::string, std::string, std::less<>>;

constexpr double kNow = 1'765'000'000;
constexpr double kDecember7 = 1'765'065'600;  // 2025-12-07T00:00:00Z

const char* const kNotSignedIn =
    "Gemini CLI не авторизован. Запустите `gemini` и войдите через Google.";
const char* const kSessionExpired =
    "Сессия Gemini CLI истекла. Запустите `gemini`, чтобы войти снова.";
const char* const kUnreadable = "Не удалось разобрать квоты Gemini.";

std::string readFixture(const std::string& name) { return testing::fixture("gemini/" + name); }

using testing::errorOf;

std::string base64Url(std::string_view text) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(n >> shift) & 63];
    }
    if (i + 1 == text.size()) {
        const unsigned n = static_cast<unsigned char>(text[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
    } else if (i + 2 == text.size()) {
        const unsigned n = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
    }
    return out;
}

std::string idToken(const std::string& claims) {
    return base64Url(R"({"alg":"RS256","typ":"JWT"})") + "." + base64Url(claims) + ".c2lnbmF0dXJl";
}

// ---- the quota answer ------------------------------------------------------------------------

TEST(GeminiQuotaTest, OneDailyWindowPerFamilyFromItsMostUsedModel) {
    const auto usage = GeminiClient::parseQuota(readFixture("quota.json"), Date{kNow});
    const std::vector<LimitWindow> expected{
        {"gemini-pro", "Pro", 60, 1440, Date{kDecember7}},
        {"gemini-flash", "Flash", 20, 1440, Date{kDecember7}},
        {"gemini-flash-lite", "Flash Lite", 0, 1440, Date{kDecember7}},
    };
    EXPECT_EQ(usage.windows, expected);
    EXPECT_EQ(usage.provider, model::ProviderKind::gemini);
    EXPECT_EQ(usage.updatedAt, Date{kNow});
    EXPECT_EQ(usage.windows[0].periodTitle(), "Pro - Дневной");
}

TEST(GeminiQuotaTest, BucketShapes) {
    struct Case {
        const char* name;
        std::string buckets;
        std::vector<std::pair<std::string, double>> windows;
    };
    const Case cases[] = {
        {"fractions outside 0-1 are clamped",
         R"([{"modelId":"gemini-2.5-pro","remainingFraction":1.5},)"
         R"({"modelId":"gemini-2.5-flash","remainingFraction":-0.2}])",
         {{"gemini-pro", 0}, {"gemini-flash", 100}}},
        {"buckets without a model or a fraction are skipped",
         R"([{"remainingFraction":0.1},{"modelId":"","remainingFraction":0.1},)"
         R"({"modelId":"gemini-2.5-pro"},{"modelId":"gemini-2.5-pro","remainingFraction":null},)"
         R"({"modelId":"gemini-2.5-flash","remainingFraction":0.75}])",
         {{"gemini-flash", 25}}},
        {"an unknown family follows the known ones under its own model",
         R"([{"modelId":"Gemini-Ultra-X","remainingFraction":0.5},)"
         R"({"modelId":"GEMINI-2.5-PRO","remainingFraction":0.5,"tokenType":"TOKENS"}])",
         {{"gemini-pro", 50}, {"gemini-model-gemini-ultra-x", 50}}},
        {"the flash lite family is its own",
         R"([{"modelId":"gemini-2.0-flash_lite","remainingFraction":0.9},)"
         R"({"modelId":"gemini-flashlite","remainingFraction":0.3}])",
         {{"gemini-flash-lite", 70}}},
        {"unknown members are ignored",
         R"([{"modelId":"gemini-2.5-pro","remainingFraction":0.25,"future":{"a":[1]}}])",
         {{"gemini-pro", 75}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto usage = GeminiClient::parseQuota(R"({"buckets":)" + c.buckets + "}", Date{kNow});
        std::vector<std::pair<std::string, double>> windows;
        for (const auto& window : usage.windows) {
            windows.emplace_back(window.id, window.usedPercent);
            EXPECT_EQ(window.durationMinutes, 1440);
        }
        EXPECT_EQ(windows, c.windows);
    }
}

TEST(GeminiQuotaTest, TheMostUsedBucketBringsItsReset) {
    const auto usage = GeminiClient::parseQuota(
        R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.9,"resetTime":"2025-12-07T05:00:00Z"},)"
        R"({"modelId":"gemini-3-pro","remainingFraction":0.2,"resetTime":"2025-12-07T00:00:00.5Z"},)"
        R"({"modelId":"gemini-2.5-flash","remainingFraction":0.5,"resetTime":"tomorrow"}]})",
        Date{kNow});
    ASSERT_EQ(usage.windows.size(), 2u);
    EXPECT_EQ(usage.windows[0].resetsAt, Date{kDecember7 + 0.5});
    EXPECT_EQ(usage.windows[1].resetsAt, std::nullopt);
}

TEST(GeminiQuotaTest, UnreadableAnswersAndAnswersWithoutQuotas) {
    struct Case {
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"", kUnreadable},
        {"[]", kUnreadable},
        {"<html>", kUnreadable},
        {R"({"buckets":{}})", kUnreadable},
        {R"({"buckets":[1]})", kUnreadable},
        {R"({"buckets":[{"modelId":7,"remainingFraction":0.5}]})", kUnreadable},
        {R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":"0.5"}]})", kUnreadable},
        {R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.5,"resetTime":1}]})",
         kUnreadable},
        {"{}", "Gemini не вернул квоты."},
        {R"({"buckets":[]})", "Gemini не вернул квоты."},
        {R"({"buckets":[{"modelId":"gemini-2.5-pro"}]})", "Gemini не вернул квоты."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(errorOf([&] { GeminiClient::parseQuota(c.body, Date{kNow}); }), c.message);
    }
}

TEST(GeminiCodeAssistTest, ProjectAndPlan) {
    struct Case {
        const char* body;
        GeminiClient::CodeAssist expected;
    };
    const Case cases[] = {
        {R"({"cloudaicompanionProject":"p-1","currentTier":{"id":"free-tier","name":"Gemini Code Assist for individuals"}})",
         {"p-1", "Free"}},
        {R"({"cloudaicompanionProject":{"id":"p-2","name":"x"},"currentTier":{"id":"standard-tier"}})",
         {"p-2", "Standard"}},
        {R"({"currentTier":{"id":"standard-tier"},"paidTier":{"id":"g1-pro-tier","name":"Google AI Pro"}})",
         {std::nullopt, "Google AI Pro"}},
        {R"({"cloudaicompanionProject":"","currentTier":{"id":"legacy-tier"}})",
         {std::nullopt, "Legacy"}},
        {R"({"currentTier":{"id":"enterprise-tier","name":"Enterprise"}})",
         {std::nullopt, "Enterprise"}},
        {R"({"currentTier":{"id":"some-tier"}})", {std::nullopt, "some-tier"}},
        // Not onboarded yet: the CLI would offer the allowed tiers.
        {R"({"allowedTiers":[{"id":"free-tier","isDefault":true}]})", {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(GeminiClient::parseCodeAssist(c.body), c.expected);
    }
    for (const char* body : {"", "[]", R"({"cloudaicompanionProject":5})",
                             R"({"cloudaicompanionProject":{"id":5}})", R"({"currentTier":"free"})",
                             R"({"currentTier":{"id":1}})", R"({"paidTier":{"name":[]}})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(errorOf([&] { GeminiClient::parseCodeAssist(body); }), kUnreadable);
    }
}

TEST(GeminiRenewalTest, TheNewAccessToken) {
    EXPECT_EQ(GeminiClient::parseRenewedToken(
                  R"({"access_token":"ya29.new","expires_in":3599,"token_type":"Bearer"})"),
              "ya29.new");
    for (const char* body : {"", "{}", R"({"access_token":""})", R"({"access_token":7})",
                             R"({"access_token":"a\r\nX-Evil: 1"})", R"([{"access_token":"x"}])"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(errorOf([&] { GeminiClient::parseRenewedToken(body); }),
                  "Не удалось разобрать ответ Google при обновлении входа.");
    }
}

// ---- the CLI's files -------------------------------------------------------------------------

TEST(GeminiFilesTest, AuthTypeFromSettings) {
    struct Case {
        const char* settings;
        AuthType type;
    };
    const Case cases[] = {
        {R"({"security":{"auth":{"selectedType":"oauth-personal"}}})", AuthType::google},
        {R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})", AuthType::apiKey},
        {R"({"security":{"auth":{"selectedType":"vertex-ai"}}})", AuthType::vertex},
        {R"({"security":{"auth":{"selectedType":"compute-default-credentials"}}})",
         AuthType::other},
        {R"({"selectedAuthType":"oauth-personal"})", AuthType::google},
        {R"({"selectedAuthType":"gemini-api-key","theme":"x"})", AuthType::apiKey},
        {"// my settings\n{\n  /* sign-in */ \"security\": {\"auth\": {\"selectedType\": "
         "\"vertex-ai\"}}, // trailing\n  \"url\": \"http://a//b/*c*/\"\n}\n",
         AuthType::vertex},
        {R"({"security":{"auth":{}}})", AuthType::unknown},
        {R"({"security":{"auth":{"selectedType":""}}})", AuthType::unknown},
        {R"({"security":{"auth":{"selectedType":7}}})", AuthType::unknown},
        {R"({"security":[]})", AuthType::unknown},
        {"{\"a\": 1,}", AuthType::unknown},
        {"/* unterminated", AuthType::unknown},
        {"", AuthType::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(GeminiClient::decodeAuthType(c.settings), c.type);
    }
}

TEST(GeminiFilesTest, StoredCredentials) {
    const std::string withEmail = idToken(
        R"({"iss":"https://accounts.google.com","email":"me@example.com","exp":1765003600})");
    struct Case {
        std::string file;
        GeminiClient::Credentials expected;
    };
    const Case cases[] = {
        {R"({"access_token":"ya29.a","refresh_token":"1//r","scope":"x","token_type":"Bearer",)"
         R"("id_token":")" +
             withEmail + R"(","expiry_date":1765003600000})",
         {"ya29.a", "1//r", Date{1'765'003'600}, "me@example.com"}},
        {R"({"refresh_token":"1//r"})", {"", "1//r", std::nullopt, std::nullopt}},
        {R"({"access_token":"ya29.a","expiry_date":"soon","id_token":"not.a.jwt"})",
         {"ya29.a", std::nullopt, std::nullopt, std::nullopt}},
        // A token that could forge a header counts as missing.
        {R"({"access_token":"bad\r\ntoken","refresh_token":"1//r"})",
         {"", "1//r", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(GeminiClient::decodeCredentials(c.file), c.expected);
    }
    for (const char* file : {"", "[]", "{}", R"({"access_token":7,"refresh_token":false})",
                             R"({"access_token":""})"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(errorOf([&] { GeminiClient::decodeCredentials(file); }), kNotSignedIn);
    }
}

TEST(GeminiFilesTest, EmailFromTheIdToken) {
    struct Case {
        std::string token;
        std::optional<std::string> email;
    };
    const Case cases[] = {
        {idToken(R"({"email":"me@example.com"})"), "me@example.com"},
        {idToken(R"({"email":"a\u001b[2Jb\nc@example.com"})"), "a [2Jb c@example.com"},
        {base64Url("{}") + "." + base64Url(R"({"email":"x@y.z"})"), "x@y.z"},
        {idToken(R"({"email":""})"), std::nullopt},
        {idToken(R"({"email":5})"), std::nullopt},
        {idToken(R"({"sub":"123"})"), std::nullopt},
        {idToken(R"(["email"])"), std::nullopt},
        {"a.!!!.c", std::nullopt},
        {"nodots", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(GeminiClient::emailFromIdToken(c.token), c.email);
    }
}

class GeminiHomeTest : public ::testing::Test {
  protected:
    platform::MapEnvironment environment(Variables variables = {}) const {
        return platform::MapEnvironment(std::move(variables), home.path());
    }

    void storeCredentials(double expirySeconds, bool withRefreshToken = true) const {
        std::string file = R"({"access_token":"ya29.stored","token_type":"Bearer",)";
        if (withRefreshToken) file += R"("refresh_token":"1//stored-refresh",)";
        file += R"("id_token":")" + idToken(R"({"email":"me@example.com"})") +
                R"(","expiry_date":)" +
                std::to_string(static_cast<long long>(expirySeconds * 1000)) + "}";
        home.write(".gemini/oauth_creds.json", file);
    }

    testing::TempDirectory home;
    testing::FixedClock clock{Date{kNow}};
};

TEST_F(GeminiHomeTest, SignInIsThereOnlyForGoogleSignIn) {
    const auto env = environment();
    EXPECT_FALSE(geminiHasSignIn(env));
    home.write(".gemini/oauth_creds.json", "{}");
    EXPECT_FALSE(geminiHasSignIn(env));
    storeCredentials(kNow - 3600);  // an expired token still means signed in
    EXPECT_TRUE(geminiHasSignIn(env));
    home.write(".gemini/settings.json",
               R"({"security":{"auth":{"selectedType":"oauth-personal"}}})");
    EXPECT_TRUE(geminiHasSignIn(env));
    home.write(".gemini/settings.json",
               R"({"security":{"auth":{"selectedType":"gemini-api-key"}}})");
    EXPECT_FALSE(geminiHasSignIn(env));

    // GEMINI_CLI_HOME moves the whole folder.
    const testing::TempDirectory other;
    other.write(".gemini/oauth_creds.json", R"({"refresh_token":"1//r"})");
    EXPECT_TRUE(geminiHasSignIn(environment({{"GEMINI_CLI_HOME", other.path().string()}})));
    EXPECT_EQ(GeminiClient::geminiDirectory(environment({{"GEMINI_CLI_HOME", " "}})),
              home.path() / ".gemini");
}

// ---- the requests ----------------------------------------------------------------------------

class GeminiFetchTest : public GeminiHomeTest {
  protected:
    void SetUp() override {
        const auto record = [this](const char* name, int& status, std::string& body) {
            return [this, name, &status, &body](const httplib::Request& request,
                                                httplib::Response& response) {
                std::lock_guard lock(mutex);
                calls.push_back(name);
                authorizations.push_back(request.get_header_value("Authorization"));
                bodies.push_back(request.body);
                contentTypes.push_back(request.get_header_value("Content-Type"));
                response.status = status;
                response.set_content(body, "application/json");
            };
        };
        fake.server().Post("/token", record("token", tokenStatus, tokenBody));
        fake.server().Post("/v1internal:loadCodeAssist", record("load", loadStatus, loadBody));
        fake.server().Post("/v1internal:retrieveUserQuota",
                           record("quota", quotaStatus, quotaBody));
        fake.start();
    }

    model::ProviderUsage fetch(Variables variables = {}) {
        variables.emplace(std::string(GeminiClient::originVariable), fake.origin());
        variables.emplace(std::string(GeminiClient::authOriginVariable), fake.origin());
        const auto env = environment(std::move(variables));
        return GeminiClient(env, clock).fetch();
    }

    std::vector<std::string> callsMade() {
        std::lock_guard lock(mutex);
        return calls;
    }

    testing::FakeHttpServer fake;
    std::mutex mutex;
    std::vector<std::string> calls, authorizations, bodies, contentTypes;
    int tokenStatus = 200, loadStatus = 200, quotaStatus = 200;
    std::string tokenBody = R"({"access_token":"ya29.renewed","expires_in":3599})";
    std::string loadBody = readFixture("load_code_assist.json");
    std::string quotaBody = readFixture("quota.json");
};

TEST_F(GeminiFetchTest, AValidStoredTokenIsUsedAsItIs) {
    storeCredentials(kNow + 3600);
    const auto usage = fetch();
    EXPECT_EQ(usage.windows.size(), 3u);
    EXPECT_EQ(usage.plan, "Free");
    EXPECT_EQ(usage.email, "me@example.com");
    EXPECT_EQ(callsMade(), (std::vector<std::string>{"load", "quota"}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(authorizations,
              (std::vector<std::string>{"Bearer ya29.stored", "Bearer ya29.stored"}));
    EXPECT_EQ(contentTypes[0], "application/json");
    const auto load = platform::parseJson(bodies[0]);
    EXPECT_EQ(load,
              platform::parseJson(R"({"metadata":{"ideType":"IDE_UNSPECIFIED",)"
                                  R"("platform":"PLATFORM_UNSPECIFIED","pluginType":"GEMINI"}})"));
    EXPECT_EQ(platform::parseJson(bodies[1]),
              platform::parseJson(R"({"project":"fluent-cat-h7k2p"})"));
}

TEST_F(GeminiFetchTest, AnExpiredTokenIsRenewedInMemoryAndTheFileIsLeftAlone) {
    storeCredentials(kNow + 30);  // inside the minute of margin
    const auto file = home.path() / ".gemini/oauth_creds.json";
    const auto before = platform::readFile(file, 1 << 20);
    const auto written = fs::last_write_time(file);
    const auto usage = fetch();
    EXPECT_EQ(usage.windows.size(), 3u);
    EXPECT_EQ(callsMade(), (std::vector<std::string>{"token", "load", "quota"}));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(contentTypes[0], "application/x-www-form-urlencoded");
        EXPECT_EQ(authorizations[0], "");
        const std::string form = bodies[0];
        for (const char* field :
             {"grant_type=refresh_token", "refresh_token=1%2F%2Fstored-refresh",
              "client_id=681255809395-oo8ft2oprdrnp9e3aqf6av3hmdib135j.apps.googleusercontent.com",
              "client_secret="}) {
            EXPECT_NE(form.find(field), std::string::npos) << field << " in " << form;
        }
        EXPECT_EQ(authorizations[1], "Bearer ya29.renewed");
        EXPECT_EQ(authorizations[2], "Bearer ya29.renewed");
    }
    EXPECT_EQ(platform::readFile(file, 1 << 20), before);
    EXPECT_EQ(fs::last_write_time(file), written);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(home.path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u);  // .gemini and oauth_creds.json
}

TEST_F(GeminiFetchTest, ATokenTheServerRefusesIsRenewedOnce) {
    storeCredentials(kNow + 3600);
    loadStatus = 401;
    EXPECT_EQ(errorOf([&] { fetch(); }), kSessionExpired);
    EXPECT_EQ(callsMade(), (std::vector<std::string>{"load", "token", "load"}));
}

TEST_F(GeminiFetchTest, RenewalFailures) {
    struct Case {
        int status;
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {400,
         R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
         kSessionExpired},
        {401, R"({"error":"unauthorized_client"})", kSessionExpired},
        {429, "{}", "Google временно ограничил обновление входа Gemini. Повторите позже."},
        {503, "down", "Google OAuth: HTTP 503."},
        {200, R"({"token_type":"Bearer"})",
         "Не удалось разобрать ответ Google при обновлении входа."},
    };
    storeCredentials(kNow - 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        tokenStatus = c.status;
        tokenBody = c.body;
        EXPECT_EQ(errorOf([&] { fetch(); }), c.message);
    }
    // No Code Assist request was made with a token that could not be had.
    for (const auto& call : callsMade()) EXPECT_EQ(call, "token");
}

TEST_F(GeminiFetchTest, AnExpiredTokenWithoutARefreshTokenIsReportedWithoutAnyRequest) {
    storeCredentials(kNow - 10, false);
    EXPECT_EQ(errorOf([&] { fetch(); }), kSessionExpired);
    EXPECT_EQ(callsMade(), std::vector<std::string>{});
}

TEST_F(GeminiFetchTest, CodeAssistRefusals) {
    struct Case {
        const char* step;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"load", 403, "У этого аккаунта Google нет доступа к Gemini Code Assist."},
        {"load", 429, "Google временно ограничил проверку квот Gemini. Повторите позже."},
        {"load", 500, "Gemini API: HTTP 500."},
        {"quota", 401, kSessionExpired},
        {"quota", 403, "У этого аккаунта Google нет доступа к Gemini Code Assist."},
        {"quota", 429, "Google временно ограничил проверку квот Gemini. Повторите позже."},
        {"quota", 404, "Gemini API: HTTP 404."},
    };
    storeCredentials(kNow + 3600);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.status));
        loadStatus = std::string(c.step) == "load" ? c.status : 200;
        quotaStatus = std::string(c.step) == "quota" ? c.status : 200;
        EXPECT_EQ(errorOf([&] { fetch(); }), c.message);
    }
}

TEST_F(GeminiFetchTest, TheProjectComesFromTheAnswerElseFromTheEnvironment) {
    storeCredentials(kNow + 3600);
    loadBody = R"({"currentTier":{"id":"standard-tier"}})";
    EXPECT_EQ(errorOf([&] { fetch(); }),
              "Gemini CLI ещё не настроен для этого аккаунта. Запустите `gemini` и завершите "
              "вход.");
    EXPECT_EQ(callsMade(), std::vector<std::string>{"load"});

    const auto usage = fetch({{"GOOGLE_CLOUD_PROJECT", " my-project "}});
    EXPECT_EQ(usage.plan, "Standard");
    std::lock_guard lock(mutex);
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(platform::parseJson(bodies[1]),
              platform::parseJson(R"({"cloudaicompanionProject":"my-project","metadata":{)"
                                  R"("duetProject":"my-project","ideType":"IDE_UNSPECIFIED",)"
                                  R"("platform":"PLATFORM_UNSPECIFIED","pluginType":"GEMINI"}})"));
    EXPECT_EQ(platform::parseJson(bodies[2]), platform::parseJson(R"({"project":"my-project"})"));
}

TEST_F(GeminiFetchTest, OnlyGoogleSignInIsSupported) {
    storeCredentials(kNow + 3600);
    struct Case {
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"gemini-api-key",
         "Gemini CLI входит по API-ключу, а квоты видны только при входе через Google. "
         "Выберите вход через Google командой /auth в `gemini`."},
        {"vertex-ai",
         "Gemini CLI работает через Vertex AI, а квоты видны только при входе через Google. "
         "Выберите вход через Google командой /auth в `gemini`."},
        {"cloud-shell",
         "Gemini CLI входит не через Google, а квоты видны только при входе через Google. "
         "Выберите вход через Google командой /auth в `gemini`."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        home.write(".gemini/settings.json",
                   std::string(R"({"security":{"auth":{"selectedType":")") + c.type + R"("}}})");
        EXPECT_EQ(errorOf([&] { fetch(); }), c.message);
    }
    EXPECT_EQ(callsMade(), std::vector<std::string>{});
}

TEST_F(GeminiFetchTest, WithoutTheCliFilesTheUserIsToldToSignIn) {
    EXPECT_EQ(errorOf([&] { fetch(); }), kNotSignedIn);
    home.write(".gemini/oauth_creds.json", "garbage");
    EXPECT_EQ(errorOf([&] { fetch(); }), kNotSignedIn);
    EXPECT_EQ(callsMade(), std::vector<std::string>{});
}

TEST_F(GeminiFetchTest, UnusableOriginOverridesAreReported) {
    storeCredentials(kNow + 3600);
    for (const auto variable : {GeminiClient::originVariable, GeminiClient::authOriginVariable}) {
        SCOPED_TRACE(variable);
        const auto env = environment({{std::string(variable), "http://example.com/path"}});
        const auto message = errorOf([&] { GeminiClient(env, clock).fetch(); });
        EXPECT_NE(message.find(variable), std::string::npos) << message;
    }
    EXPECT_EQ(callsMade(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrane::providers
