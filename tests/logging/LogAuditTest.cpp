#include <gtest/gtest.h>

#include "logging/LogCapture.h"
#include "logging/Logger.h"
#include "platform/Signer.h"

namespace {

Logger auditLogger("AuditTest", false, 60, 100);

// A throwaway 1024-bit key made for this test, and its public half.
const char privatePem[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXQIBAAKBgQDEHPhzOb6UOSvdksEHZWIL1osFshYdr2iKlNTagxqON6fxBdTW\n"
    "g4LkSVN5jiA5wGyfsWYt05ddAyLC/XOiSI6ILPWgmH1GoP9jYgTqkGulyu8toUQw\n"
    "IC8lSJrR+dh+POk67MeZjbz7mUf/TPfHqN4r9khjVYCl9xeaerFUwC9zyQIDAQAB\n"
    "AoGBAJvMrDDWQip9VPT9Xq6ig4cGFYIb3egNb08ROBy0pQcw/hHD4TfeWMFF47Qh\n"
    "DkbzMRiZFaT4gTqagCZKtm/JlrkAmK8na37rLElrLjKkMP7hmsLuhDCZzSMNep+q\n"
    "PyTrg79ii4s2A98TN619qPthIS1clM0klGhS1Tl6L4ykSSUVAkEA+IlwbgrfyPd4\n"
    "vU7fGCngmemE+Tjr1GZDvP2wX3YcbBfyt4DDxhPTGZD95HZSsVNf6MQbpCDXHbiv\n"
    "q2xrXZgxPwJBAMoAicB0Ts5++OPvVTUBQoGgihxv3xxNnULLrx4tvFaLfx5z4VoE\n"
    "ifY72P/NX8ZBzYYurDe3gwOcA3OHafu8EPcCQQCWdcXtqIGfzUl3+ZaPr1J8euV4\n"
    "ZyBF3n8lm8M5l2xPeBQFSVu7v2at9Jvvwj3/ggTvCkHdk9AG+zbGJYW+DJPLAkB4\n"
    "IMXK2+AZ0Uy2UJg9g1hHum8n5ieqr0V8eaDUs6IzXZXlSEiVvelFs+WiikIQpwVQ\n"
    "bOUh5VJWjStIQxl2CSuVAkB8cCD7MMLgfyu0sOo2LaXTUkVV4yHI9d8u5Z2t+8ea\n"
    "CFMO7Eh6itwfi0y4zxXxx4Dh54gATIFHtEkk0sKuQOAD\n"
    "-----END RSA PRIVATE KEY-----\n";
const char publicPem[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDEHPhzOb6UOSvdksEHZWIL1osF\n"
    "shYdr2iKlNTagxqON6fxBdTWg4LkSVN5jiA5wGyfsWYt05ddAyLC/XOiSI6ILPWg\n"
    "mH1GoP9jYgTqkGulyu8toUQwIC8lSJrR+dh+POk67MeZjbz7mUf/TPfHqN4r9khj\n"
    "VYCl9xeaerFUwC9zyQIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

// SHA-256 with RSA PKCS #1 v1.5 is deterministic: any correct signer gives this.
const char expectedSignature[] =
    "smebrcRlb2AeB2USyTNVoTGocQ1TQeWCnVEaHeXIkIfLhaifiG/5kALpsPzxIk4RRSGjBfMSlYxC0Ut5U4tCg5Ge"
    "ypyxL46QtU9LFwGJkSBCic+l/dg0SRxpGgMBnHDudu9Y7J5cZmuPqwAIfyfBYWRtofnJDbdOgUeXyJjBO7U=";

TEST(LogAudit, SignatureForms)
{
    LogCapture capture;
    Str out;
    logAudit(auditLogger, nullptr, "user=admin action=login", out);
    EXPECT_EQ(out, "Audit:[user=admin action=login][n/a]");

    auto key = platform::Signer::fromPem(privatePem);
    ASSERT_NE(key, nullptr);
    std::string probe;
    if (!key->signWithPrivateKey("probe", probe))
        GTEST_SKIP() << "this system's crypto library can't sign with RSA (Wine without its TLS library)";
    logAudit(auditLogger, key.get(), "user=admin action=login", out);
    EXPECT_EQ(out, Str("Audit:[user=admin action=login][") + expectedSignature + "]");

    // Encryption with the public key is randomised; its size is the key's.
    auto publicKey = platform::Signer::fromPem(publicPem);
    ASSERT_NE(publicKey, nullptr);
    logAuditPublic(auditLogger, publicKey.get(), "x", out);
    EXPECT_EQ(out.size(), std::string("Audit:[x][]").size() + 172) << out;

    logAudit(auditLogger, publicKey.get(), "x", out);
    EXPECT_EQ(out, "Audit:[x][encryption error - not valid]");

    EXPECT_EQ(platform::Signer::fromPem("-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n"),
              nullptr);

    auto e = capture.entries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].message, "Audit:[user=admin action=login][n/a]");
    EXPECT_EQ(e[0].level, LOG_LEVEL_INFO);
}

}  // namespace
