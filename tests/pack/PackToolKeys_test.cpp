// havrek-pack's publisher keys (keygen, --update-key) and the internet
// record's package digest, through the real binary and the core reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "PackCli.h"
#include "SignatureCases.h"
#include "package/PackX.h"
#include "package/Signature.h"

#if defined(HAVREK_PACK_EXE)

namespace havrek {
namespace {

namespace fs = std::filesystem;
using test::HaveOpenssl;
using test::Slurp;

class PackToolKeys : public test::PackCli {
 protected:
  PackToolKeys() : PackCli("packkeys") {}
  void SetUp() override {
    PackCli::SetUp();
    stub_ = Put("stub.exe", test::StubImage());
    Put("Engine.exe", "engine");
  }

  std::string Build(const std::string& rest) const {
    return "build --stub '" + stub_ + "' --out " + Q("s.exe") + " --run " + Q("Engine.exe") + " " + rest;
  }
  // The point of a public PEM as openssl itself reads it.
  P256Point OpensslPoint(const std::string& pub) const {
    std::string out;
    EXPECT_EQ(Shell("openssl pkey -pubin -in " + Q(pub) + " -outform DER | tail -c 65 | od -An -v -tx1 | tr -d ' \\n'",
                    &out),
              0);
    return test::PointFromHex(out);
  }

  std::string stub_;
};

TEST_F(PackToolKeys, KeygenWritesAKeyPairOnceAndItsIdMatchesOpenssl) {
  if (!HaveOpenssl()) GTEST_SKIP() << "no openssl command";
  std::string out, err;
  ASSERT_EQ(Tool("keygen --out " + Q("pub"), &out, &err), 0) << err;
  struct stat st {};
  ASSERT_EQ(::stat(Path("pub.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the private key is its owner's alone";
  EXPECT_NE(Slurp(Path("pub.key")).find("-----BEGIN PRIVATE KEY-----"), std::string::npos) << "PKCS#8";
  EXPECT_NE(Slurp(Path("pub.pub")).find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
  const P256Point point = OpensslPoint("pub.pub");
  EXPECT_NE(out.find("key_id=" + KeyId(point) + "\n"), std::string::npos) << out;

  // openssl signs with the private key; the core verifies with the point.
  Put("msg", "an offer\r\n");
  ASSERT_EQ(Shell("openssl dgst -sha256 -sign " + Q("pub.key") + " -out " + Q("sig") + " " + Q("msg")), 0);
  EXPECT_EQ(VerifySignature(point, "an offer\r\n", Slurp(Path("sig"))), "");

  // Never over a key: with either file there, nothing is written at all.
  const std::string key = Slurp(Path("pub.key")), pub = Slurp(Path("pub.pub"));
  EXPECT_EQ(Tool("keygen --out " + Q("pub"), &out, &err), 1);
  EXPECT_NE(err.find("pub.key exists"), std::string::npos) << err;
  EXPECT_EQ(Slurp(Path("pub.key")), key);
  EXPECT_EQ(Slurp(Path("pub.pub")), pub);
  fs::remove(Path("pub.key"));
  EXPECT_EQ(Tool("keygen --out " + Q("pub"), &out, &err), 1);
  EXPECT_NE(err.find("pub.pub exists"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(Path("pub.key")));
  // A dangling link is in the way too: O_EXCL would not follow it either.
  fs::create_symlink(Path("elsewhere"), Path("link.key"));
  EXPECT_EQ(Tool("keygen --out " + Q("link")), 1);
  EXPECT_FALSE(fs::exists(Path("elsewhere")));
  EXPECT_FALSE(fs::exists(Path("link.pub")));

  EXPECT_EQ(Tool("keygen --out " + Q("none/k"), &out, &err), 1);
  EXPECT_NE(err.find("no such folder"), std::string::npos) << err;
  EXPECT_EQ(Tool("keygen", &out, &err), 2);
  EXPECT_EQ(Tool("keygen --help", &out), 0);
  EXPECT_NE(out.find("havrek-pack keygen --out NAME"), std::string::npos) << out;
}

TEST_F(PackToolKeys, UpdateKeysAreStoredShownAndCheckedAtTheBuild) {
  if (!HaveOpenssl()) GTEST_SKIP() << "no openssl command";
  // Keys the way publishers make them: ours, openssl's own (SEC1 private
  // key, public PEM), and one written in compressed form.
  ASSERT_EQ(Tool("keygen --out " + Q("a")), 0);
  ASSERT_EQ(Shell("openssl ecparam -name prime256v1 -genkey -noout -out b.key && openssl pkey -in b.key -pubout -out "
                "b.pub && openssl ec -in b.key -pubout -conv_form compressed -out c.pub 2>/dev/null && "
                "openssl ecparam -name prime256v1 -genkey -noout -out d.key && openssl pkey -in d.key -pubout "
                "-out d.pub && openssl ecparam -name prime256v1 -genkey -noout -out e.key && "
                "openssl pkey -in e.key -pubout -out e.pub"),
            0);
  ASSERT_EQ(Shell("openssl ecparam -name secp384r1 -genkey -noout -out p384.key && openssl pkey -in p384.key "
                "-pubout -out p384.pub && openssl genrsa -out rsa.key 1024 2>/dev/null && openssl pkey -in rsa.key "
                "-pubout -out rsa.pub"),
            0);
  std::string damaged = Slurp(Path("a.pub"));
  damaged[40] = damaged[40] == 'A' ? 'B' : 'A';
  damaged.erase(60, 8);
  Put("damaged.pub", damaged);
  const P256Point a = OpensslPoint("a.pub"), b = OpensslPoint("b.pub");

  std::string out, err;
  ASSERT_EQ(Tool(Build("--auto-update --agent agent.exe --silent --update-key " + Q("a.pub") + " --update-key=" +
                       Q("b.pub")),
                 &out, &err),
            0)
      << err;
  EXPECT_EQ(err.find("not be authenticated"), std::string::npos) << err;
  std::vector<UpdateKey> keys;
  std::string error;
  const TGFileInfo built(Path("s.exe"));
  ASSERT_TRUE(built.UpdateKeys(keys, error)) << error;
  // The fields before the keys read as they always did.
  EXPECT_EQ(built.AgentFileName(), "agent.exe");
  EXPECT_TRUE(built.Silent());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].point, a);
  EXPECT_EQ(keys[1].point, b);
  EXPECT_EQ(keys[0].id, KeyId(a));
  ASSERT_EQ(Tool("show " + Q("s.exe"), &out), 0) << out;
  EXPECT_NE(out.find("\nupdate_keys=" + KeyId(a) + "," + KeyId(b) + "\n"), std::string::npos) << out;
  ASSERT_EQ(Tool("list --json " + Q("s.exe"), &out), 0) << out;
  EXPECT_NE(out.find("\"update_keys\":[\"" + KeyId(a) + "\",\"" + KeyId(b) + "\"]"), std::string::npos) << out;
  EXPECT_EQ(Tool("test " + Q("s.exe"), &out), 0) << out;

  // The compressed file names the same key as b.pub: the point is stored
  // uncompressed, and four keys are the most.
  ASSERT_EQ(Tool(Build("--update-key a.pub --update-key c.pub --update-key d.pub --update-key e.pub"), &out, &err), 0)
      << err;
  ASSERT_TRUE(TGFileInfo(Path("s.exe")).UpdateKeys(keys, error)) << error;
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[1].point, b);

  struct Row {
    const char* what;
    std::string keys;
    int rc;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"a fifth key", "a.pub b.pub d.pub e.pub f.pub", 2, "at most 4 update keys"},
      {"the same key twice", "a.pub a.pub", 2, "given twice"},
      {"the same key in two forms", "b.pub c.pub", 2, "given twice"},
      {"a P-384 key", "p384.pub", 2, "not on P-256"},
      {"an RSA key", "rsa.pub", 2, "not an ECDSA P-256 key"},
      {"a damaged PEM", "damaged.pub", 2, "damaged"},
      {"a private key", "a.key", 2, "holds a private key"},
      {"openssl's private key", "b.key", 2, "holds a private key"},
      {"no such file", "missing.pub", 1, "missing.pub"},
      {"a folder", ".", 1, "cannot open"},
  };
  ASSERT_EQ(Shell("openssl ecparam -name prime256v1 -genkey -noout | openssl pkey -pubout -out f.pub"), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(Path("s.exe"));
    std::string options;
    std::string rest = row.keys;
    for (std::size_t at; !rest.empty(); rest = at == std::string::npos ? "" : rest.substr(at + 1)) {
      at = rest.find(' ');
      options += " --update-key " + Q(rest.substr(0, at));
    }
    EXPECT_EQ(Tool(Build(options), &out, &err), row.rc) << err;
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("s.exe"))) << "nothing written";
  }
}

TEST_F(PackToolKeys, AgentsWithoutKeysAreBuiltWithAWarning) {
  const struct {
    const char* options;
    bool warns;
  } rows[] = {{"--auto-update", true}, {"--has-agent", true}, {"", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.options);
    std::string err;
    ASSERT_EQ(Tool(Build(row.options), nullptr, &err), 0) << err;
    const std::string warning =
        "warning: " + std::string(row.options) + " without --update-key: the agent's updates will not be authenticated";
    EXPECT_EQ(err.find(warning) != std::string::npos, row.warns) << err;
    std::vector<UpdateKey> keys;
    std::string error;
    EXPECT_TRUE(TGFileInfo(Path("s.exe")).UpdateKeys(keys, error));
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(TGFileInfo(Path("s.exe")).UpdateRecord(), "|http://|.info|.exe|0|0|") << "as before keys existed";
  }
}

TEST_F(PackToolKeys, TheInternetRecordCarriesThePackagesDigest) {
  const std::string package = Put("Full.exe", std::string(300000, 'p') + "the real package");
  Sha256Digest digest{};
  ASSERT_TRUE(FileSha256(package, digest));
  const std::string hex = HexText(digest);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string other = std::string(63, '0') + "1";
  struct Row {
    const char* what;
    std::string options;
    int rc;
    std::string sha256;   // field 5 when built
    const char* message;  // in standard error when refused
  };
  const std::vector<Row> rows = {
      {"--inet-size-of records it", "--inet-size-of " + Q("Full.exe"), 0, hex, ""},
      {"--inet-sha256 gives it", "--inet-size 9 --inet-sha256 " + upper, 0, hex, ""},
      {"both, agreeing", "--inet-sha256 " + hex + " --inet-size-of " + Q("Full.exe"), 0, hex, ""},
      {"neither", "--inet-size 9", 0, "", ""},
      {"both, disagreeing", "--inet-size-of " + Q("Full.exe") + " --inet-sha256 " + other, 2, "",
       "is not the SHA-256 of --inet-size-of"},
      {"too short", "--inet-sha256 " + hex.substr(1), 2, "", "is not 64 hex digits"},
      {"not hex", "--inet-sha256 " + std::string(64, 'x'), 2, "", "is not 64 hex digits"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(Path("s.exe"));
    std::string err;
    ASSERT_EQ(Tool(Build("--internet-setup --inet-file Full.exe " + row.options), nullptr, &err), row.rc) << err;
    if (row.rc != 0) {
      EXPECT_NE(err.find(row.message), std::string::npos) << err;
      EXPECT_FALSE(fs::exists(Path("s.exe")));
      continue;
    }
    const TGFileInfo info(Path("s.exe"));
    EXPECT_EQ(info.InternetSha256Text(), row.sha256);
    // The fields before it read as they always did.
    EXPECT_EQ(info.InternetFileName(), "Full.exe");
    EXPECT_EQ(info.InternetSizeText(), row.options.find("--inet-size-of") != std::string::npos ? "300016" : "9");
  }
}

}  // namespace
}  // namespace havrek

#endif
