// havrek-pack offer, sign-offer and verify-offer through the real binary,
// with keys made by the openssl command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PackCli.h"
#include "agent/OfferCheck.h"
#include "agent/SignedOffer.h"

#if defined(HAVREK_PACK_EXE)

namespace havrek {
namespace {

namespace fs = std::filesystem;

class PackOffer : public test::PackCli {
 protected:
  PackOffer() : PackCli("packoffer") {}
  void SetUp() override {
    if (!test::HaveOpenssl()) GTEST_SKIP() << "no openssl command";
    PackCli::SetUp();
    ASSERT_EQ(Shell("openssl ecparam -name prime256v1 -genkey -noout | openssl pkcs8 -topk8 -nocrypt -out Tool.key && "
                    "openssl pkey -in Tool.key -pubout -out Tool.pub && "
                    "openssl ecparam -name prime256v1 -genkey -noout | openssl pkcs8 -topk8 -nocrypt -out Other.key && "
                    "openssl pkey -in Other.key -pubout -out Other.pub"),
              0);
    std::string package;
    for (int i = 0; i < 70000; ++i) package += static_cast<char>(i * 7 % 251);
    Put("ToolUpdate.exe", package);
    Put("page.inf", "x|token|a|b|Version 2 is here");
  }

  std::string Sha256Of(const std::string& name) const {
    Shell("sha256sum " + name);
    return Output().substr(0, 64);
  }
  // The key id as the format defines it, computed by other tools.
  std::string KeyIdOf(const std::string& pub) const {
    Shell("openssl pkey -pubin -in " + pub + " -outform DER | tail -c 65 | sha256sum");
    return Output().substr(0, 16);
  }
  // The check docs/havrek-pack.md gives, with standard tools only.
  bool OpensslVerifies(const std::string& offer, const std::string& pub) const {
    return Shell("head -n -1 " + offer + " > body && tail -n 1 " + offer +
                 " | cut -d= -f2- | tr -d '\\r' | base64 -d > sig && "
                 "openssl dgst -sha256 -verify " + pub + " -signature sig body") == 0 &&
           Output().find("Verified OK") != std::string::npos;
  }
  static const char* UpdateArgs() {
    return "offer --out Tool.info --version 2 --stamp 7 --url http://example.test/dl --package ToolUpdate.exe";
  }
};

TEST_F(PackOffer, AnUpdateOfferIsWrittenSignedAndCheckedByTheToolAndByOpenssl) {
  ASSERT_EQ(Tool(std::string(UpdateArgs()) +
                 " --set 'ShutDownMethod=Using WM_CLOSE' --set 'RunningProcess=<Application Folder>\\Tool.exe'"
                 " --set RestartProcess=1 --expires 2099-01-01T00:00:00Z --key Tool.key"),
            0)
      << Output();
  const std::string offer = Get("Tool.info");
  const std::string keyId = KeyIdOf("Tool.pub");
  OfferSignature parts;
  std::string error;
  ASSERT_TRUE(SplitSignedOffer(offer, parts, error)) << error;
  EXPECT_EQ(parts.keyId, keyId);
  EXPECT_EQ(parts.signedBytes,
            "[NewSetup]\r\nVersionNew=2\r\nStamp=7\r\nDownloadURL_UPDATE=http://example.test/dl\r\n"
            "NameOfUpdateFile=ToolUpdate.exe\r\nSizeOfUpdateFile=70000\r\n"
            "SHA256OfUpdateFile=" + Sha256Of("ToolUpdate.exe") + "\r\nOfferExpires=2099-01-01T00:00:00Z\r\n"
            "ShutDownMethod=Using WM_CLOSE\r\nRunningProcess=<Application Folder>\\Tool.exe\r\nRestartProcess=1\r\n" +
                SignedLine(parts.signedAt, keyId));
  // The agent's own diagnosis finds nothing to say.
  EXPECT_EQ(OfferFindings(offer), std::vector<std::string>{});
  EXPECT_TRUE(OpensslVerifies("Tool.info", "Tool.pub")) << Output();
  EXPECT_EQ(Tool("verify-offer --pub Tool.pub Tool.info --package ToolUpdate.exe --strict"), 0) << Output();
  EXPECT_NE(Output().find("good signature, key " + keyId), std::string::npos) << Output();
}

TEST_F(PackOffer, AnInformationPageOfferDescribesThePage) {
  ASSERT_EQ(Tool("offer --out Page.info --version 3 --url http://example.test/dl --inform page.inf"
                 " --inform-url http://example.test/news --set AutoInformW=500 --key Tool.key"),
            0)
      << Output();
  OfferSignature parts;
  std::string error;
  ASSERT_TRUE(SplitSignedOffer(Get("Page.info"), parts, error)) << error;
  EXPECT_EQ(parts.signedBytes,
            "[General]\r\nAutoInform=1\r\n[NewSetup]\r\nVersionNew=3\r\nDownloadURL_UPDATE=http://example.test/dl\r\n"
            "[AutoInform]\r\nNameOfInformFile=page.inf\r\nSizeOfInformFile=29\r\n"
            "SHA256OfInformFile=" + Sha256Of("page.inf") + "\r\nDownloadURL_INFORM=http://example.test/news\r\n"
            "AutoInformW=500\r\n" + SignedLine(parts.signedAt, parts.keyId));
  EXPECT_EQ(OfferFindings(Get("Page.info")), std::vector<std::string>{});
  EXPECT_EQ(Tool("verify-offer --pub Tool.pub Page.info --package page.inf"), 0) << Output();
  EXPECT_EQ(Tool("verify-offer --pub Tool.pub Page.info --package ToolUpdate.exe"), 1) << Output();
  // Unsigned, it is the same offer without the two lines.
  ASSERT_EQ(Tool("offer --out Plain.info --version 3 --url http://example.test/dl --inform page.inf"
                 " --inform-url http://example.test/news --set AutoInformW=500"),
            0);
  EXPECT_EQ(Get("Plain.info"), UnsignedOffer(Get("Page.info")));
}

TEST_F(PackOffer, SignOfferSignsAHandWrittenOfferAndReplacesAnEarlierSignature) {
  Put("Tool.info", "; by hand\n[NewSetup]\nVersionNew=2\nDownloadURL_UPDATE=http://e/\nNameOfUpdateFile=ToolUpdate.exe\n"
                   "SizeOfUpdateFile=70000\nSHA256OfUpdateFile=" + Sha256Of("ToolUpdate.exe"));
  const std::string epoch = "SOURCE_DATE_EPOCH=1796994000";
  ASSERT_EQ(Tool("sign-offer --key Tool.key Tool.info --package ToolUpdate.exe --strict", nullptr, nullptr, epoch), 0)
      << Output();
  const std::string first = Get("Tool.info");
  EXPECT_NE(first.find("\r\nSHA256OfUpdateFile=" + Sha256Of("ToolUpdate.exe") + "\r\n;signed=2026-12-11T13:00:00Z key=" +
                       KeyIdOf("Tool.pub") + "\r\n;signature="),
            std::string::npos)
      << first;
  EXPECT_TRUE(OpensslVerifies("Tool.info", "Tool.pub")) << Output();

  // Signed again with another key: one signature, the new one.
  ASSERT_EQ(Tool("sign-offer --key Other.key Tool.info"), 0) << Output();
  const std::string second = Get("Tool.info");
  EXPECT_EQ(UnsignedOffer(second), UnsignedOffer(first));
  EXPECT_EQ(Tool("verify-offer --pub Other.pub Tool.info --package ToolUpdate.exe"), 0) << Output();
  EXPECT_EQ(Tool("verify-offer --pub Tool.pub Tool.info"), 1);
  EXPECT_NE(Output().find("signed with key " + KeyIdOf("Other.pub") + ", not with Tool.pub (key " +
                          KeyIdOf("Tool.pub") + ")"),
            std::string::npos)
      << Output();
  // What "openssl ecparam -genkey" writes: the curve's block, then the key.
  ASSERT_EQ(Shell("openssl ecparam -name prime256v1 -genkey -out Sec1.key && openssl pkey -in Sec1.key -pubout -out Sec1.pub"),
            0);
  ASSERT_EQ(Tool("sign-offer --key Sec1.key Tool.info"), 0) << Output();
  EXPECT_EQ(Tool("verify-offer --pub Sec1.pub Tool.info"), 0) << Output();
}

TEST_F(PackOffer, VerifyOfferAcceptsOnlyAnUnchangedOfferThatDescribesThePackage) {
  ASSERT_EQ(Tool(std::string(UpdateArgs()) + " --key Tool.key"), 0) << Output();
  const std::string good = Get("Tool.info");
  Put("Other.exe", "another package");
  auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* name;
    std::string offer;
    std::string args;
    int exit;
    const char* message;
  } cases[] = {
      {"good", good, "", 0, "good signature"},
      {"good, with its package", good, "--package ToolUpdate.exe", 0, "describes ToolUpdate.exe"},
      {"another package", good, "--package Other.exe", 1, "is not the size of Other.exe (15)"},
      {"a changed value", changed("VersionNew=2", "VersionNew=3"), "", 1, "bad signature"},
      {"a line end lost", changed("Stamp=7\r\n", "Stamp=7\n"), "", 1, "bad signature"},
      {"a changed signing time", changed(";signed=20", ";signed=21"), "", 1, "bad signature"},
      {"unsigned", UnsignedOffer(good), "", 1, "not signed"},
      {"a line added at the end", good + "[NewSetup]\r\n", "", 1, "bytes after the \";signature=\" line"},
      {"signature base64 damaged", changed(";signature=M", ";signature=*"), "", 1, "not valid base64"},
      {"no offer given", good, "--pub Tool.pub", 2, "verify-offer needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("Check.info", c.offer);
    EXPECT_EQ(Tool(c.exit == 2 ? "verify-offer " + c.args : "verify-offer --pub Tool.pub Check.info " + c.args),
              c.exit)
        << Output();
    EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
  }
}

TEST_F(PackOffer, BadKeysFilesAndUsageGetAClearAnswerAndOverwriteNothing) {
  ASSERT_EQ(Shell("openssl genrsa -out Rsa.key 2048 && openssl pkey -in Rsa.key -pubout -out Rsa.pub && "
                  "openssl ecparam -name secp384r1 -genkey -noout | openssl pkcs8 -topk8 -nocrypt -out P384.key && "
                  "openssl pkey -in P384.key -pubout -out P384.pub && "
                  "openssl pkcs8 -topk8 -in Tool.key -v2 aes-256-cbc -passout pass:secret -out Locked.key && "
                  "sed '3s/./!/' Tool.key > Damaged.key && mkdir Folder.info"),
            0)
      << Output();
  ASSERT_EQ(Tool(std::string(UpdateArgs()) + " --key Tool.key"), 0) << Output();
  const std::string signedOffer = Get("Tool.info");
  const struct {
    const char* name;
    std::string args;
    int exit;
    const char* message;
  } cases[] = {
      {"RSA key", std::string(UpdateArgs()) + " --key Rsa.key", 1, "not an ECDSA P-256 key (a key of type RSA)"},
      {"P-384 key", std::string(UpdateArgs()) + " --key P384.key", 1, "on the curve secp384r1, not on P-256"},
      {"encrypted key", std::string(UpdateArgs()) + " --key Locked.key", 1, "an encrypted private key"},
      {"damaged key", std::string(UpdateArgs()) + " --key Damaged.key", 1, "Damaged.key: not a readable PEM"},
      {"public key to sign", std::string(UpdateArgs()) + " --key Tool.pub", 1, "a public key, not a private key"},
      {"no key file", std::string(UpdateArgs()) + " --key Missing.key", 1, "Missing.key"},
      {"a package as the key", std::string(UpdateArgs()) + " --key ToolUpdate.exe", 1, "no PEM key"},
      {"missing package", "offer --out Tool.info --version 2 --url http://e/ --package Missing.exe", 1,
       "cannot read Missing.exe (--package)"},
      {"offer over its package", "offer --out ToolUpdate.exe --version 2 --url http://e/ --package ToolUpdate.exe", 1,
       "it is an input"},
      {"offer over its key", std::string("offer --out Tool.key --version 2 --url http://e/ --package ToolUpdate.exe") +
                                 " --key Tool.key", 1, "it is an input"},
      {"offer into a folder", "offer --out Folder.info --version 2 --url http://e/ --package ToolUpdate.exe", 1,
       "not a regular file"},
      {"offer into no folder", "offer --out none/Tool.info --version 2 --url http://e/ --package ToolUpdate.exe", 1,
       "no such folder"},
      {"strict and a method misspelt", std::string(UpdateArgs()) + " --strict --set 'ShutDownMethod=Using WM_Close'",
       1, "error: Tool.info: [NewSetup] ShutDownMethod=\"Using WM_Close\" is none of"},
      {"strict and an expired offer", std::string(UpdateArgs()) + " --strict --expires 2001-01-01T00:00:00Z", 1,
       "OfferExpires=2001-01-01T00:00:00Z has passed"},
      {"version no number", "offer --out Tool.info --version 2.0 --url http://e/ --package ToolUpdate.exe", 2,
       "--version: \"2.0\" is not a whole number"},
      {"expiry not UTC", std::string(UpdateArgs()) + " --expires 2030-01-01", 2, "--expires"},
      {"a key the options write", std::string(UpdateArgs()) + " --set SizeOfUpdateFile=1", 2,
       "--set SizeOfUpdateFile: written from --package"},
      {"a value of two lines", std::string(UpdateArgs()) + " --set \"$(printf 'ProgramName=a\\r\\n[NewSetup]')\"", 2,
       "without CR, LF or NUL"},
      {"an offer larger than an agent fetches", std::string(UpdateArgs()) + " --set ProgramName=" +
                                                    std::string(70000, 'x'), 1, "more than the 65536 an agent fetches"},
      {"package and page", std::string(UpdateArgs()) + " --inform page.inf", 2, "one of --package"},
      {"sign-offer with an RSA key", "sign-offer --key Rsa.key Tool.info", 1, "(a key of type RSA)"},
      {"sign-offer of a folder", "sign-offer --key Tool.key Folder.info", 1, "not a regular file"},
      {"sign-offer of no file", "sign-offer --key Tool.key Missing.info", 1, "Missing.info"},
      {"sign-offer over its key", "sign-offer --key Tool.key Tool.key", 1, "Tool.key"},
      {"sign-offer without a key", "sign-offer Tool.info", 2, "sign-offer needs --key"},
      {"sign-offer of two files", "sign-offer --key Tool.key Tool.info Tool.info", 2, "one offer"},
      {"sign-offer strict, another package", "sign-offer --key Tool.key Tool.info --strict --package page.inf", 1,
       "is not the size of"},
      {"verify with a private key", "verify-offer --pub Tool.key Tool.info", 1, "holds a private key; give the public key"},
      {"verify with an RSA key", "verify-offer --pub Rsa.pub Tool.info", 1, "(a key of type RSA)"},
      {"verify with a P-384 key", "verify-offer --pub P384.pub Tool.info", 1, "secp384r1"},
      {"verify an unknown option", "verify-offer --pub Tool.pub Tool.info --packge x", 2, "unknown verify-offer option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tool(c.args), c.exit) << Output();
    EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
    EXPECT_EQ(Get("Tool.info"), signedOffer);
    EXPECT_EQ(Get("Tool.key").substr(0, 27), "-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(Get("ToolUpdate.exe").size(), 70000u);
  }
  // Nothing left behind by the refusals.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  for (const std::string& name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(PackOffer, WarningsNameWhatTheAgentWouldNotUnderstand) {
  ASSERT_EQ(Tool(std::string(UpdateArgs()) + " --set RestartProces=1 --set InformFinish=yes"), 0) << Output();
  EXPECT_NE(Output().find("warning: Tool.info: [NewSetup] RestartProces is no key of the offer, ignored (did you mean "
                          "[NewSetup] RestartProcess?)"),
            std::string::npos)
      << Output();
  EXPECT_NE(Output().find("warning: Tool.info: [NewSetup] InformFinish=\"yes\" is neither 1 nor 0"), std::string::npos)
      << Output();
  // The same offer, hand-signed against the wrong package: warnings, and the
  // signature still made.
  Put("Other.exe", "x");
  ASSERT_EQ(Tool("sign-offer --key Tool.key Tool.info --package Other.exe"), 0) << Output();
  EXPECT_NE(Output().find("warning: Tool.info: [NewSetup] SHA256OfUpdateFile is not the SHA-256 of"),
            std::string::npos)
      << Output();
  EXPECT_NE(Output().find("NameOfUpdateFile=\"ToolUpdate.exe\" is not the name of"), std::string::npos) << Output();
  EXPECT_EQ(Tool("verify-offer --pub Tool.pub Tool.info"), 0) << Output();
  EXPECT_EQ(Tool("verify-offer --pub Tool.pub Tool.info --strict"), 1) << Output();
}

TEST_F(PackOffer, EachOfferCommandAnswersHelp) {
  for (const char* command : {"offer", "sign-offer", "verify-offer"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Tool(std::string(command) + " --help"), 0);
    EXPECT_NE(Output().find("havrek-pack " + std::string(command) + " "), std::string::npos) << Output();
    EXPECT_NE(Output().find("openssl"), std::string::npos) << Output();
  }
}

}  // namespace
}  // namespace havrek

#endif
