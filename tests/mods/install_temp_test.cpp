// Temporary files of the mod and pack installs: one per target, created afresh, never opened through a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "file_server.hpp"
#include "mods/mods.hpp"
#include "mods/resources.hpp"
#include "test_env.hpp"
#include "util/crypto.hpp"

namespace morva {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory, data paths, an HTTP client and a file server of its own. Members
// are initialised in declaration order and paths is built from dir.path(), so dir has to stay
// above it.
struct InstallTemp : ::testing::Test {
  test::TempDir dir;
  Paths paths{dir.path() / "data"};
  std::shared_ptr<net::HttpClient> client = *net::HttpClient::create("MorvaLauncher/test");
  test::FileServer server;

  fs::path mods() const { return mods::mods_dir(paths, "inst"); }
  fs::path packs() const { return paths.instance_dir("inst") / "resourcepacks"; }
  // A body of its own per name, large enough that two downloads overlap.
  static std::string body_for(const std::string& name) {
    // The buffer holds 2u << 20 = 2,097,152 bytes. Byte i is the name's character at i modulo its
    // length, plus i % 7: for the name modsx, byte 0 is 'm' and byte 6 is 'o' + 6. The name must
    // not be empty, or the modulo divides by zero.
    std::string b(2u << 20, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(name[i % name.size()] + i % 7);
    return name + b;
  }
};

using Install = std::function<Result<void>(const std::string& url, const std::string& name, const std::string& sha1)>;

TEST_F(InstallTemp, ConcurrentTargetsOfOneStemKeepTheirOwnBytes) {
  Install mod = [&](const std::string& url, const std::string& name, const std::string& sha1) -> Result<void> {
    auto r = mods::install(*client, paths, "inst", url, name, sha1, std::nullopt);
    if (!r) return fail(r.error());
    return {};
  };
  Install pack = [&](const std::string& url, const std::string& name, const std::string& sha1) -> Result<void> {
    auto r = mods::install_resource(*client, paths, "inst", "resourcepacks", url, name, sha1);
    if (!r) return fail(r.error());
    return {};
  };
  // The names in a case share the stem x. If the temporary name came from swapping the extension,
  // x.jar, x.zip and x would all download into x.part and mix their bytes.
  struct Case {
    const char* what;
    Install install;
    fs::path folder;
    std::vector<std::string> names;
  } cases[] = {
      {"mods", mod, mods(), {"x.jar", "x.zip", "x"}},
      {"packs", pack, packs(), {"x.zip", "x", "x.jar"}},
  };
  for (const auto& c : cases) {
    for (const auto& name : c.names) server.put("/" + std::string(c.what) + "/" + name, body_for(c.what + name));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // From the second round on the targets already exist, so replacing a file is covered as well
    // as creating one.
    for (int round = 0; round < 15; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // Each thread writes only its own slot and the vector is sized before the threads start, so
      // no lock is needed.
      std::vector<std::optional<LauncherError>> errors(c.names.size());
      std::vector<std::thread> threads;
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        // i is copied because the loop goes on changing it. The rest can be captured by reference,
        // since the threads are joined before any of it goes out of scope.
        threads.emplace_back([&, i] {
          const std::string& name = c.names[i];
          auto r = c.install(server.url("/" + std::string(c.what) + "/" + name), name,
                             crypto::sha1_hex(body_for(c.what + name)));
          if (!r) errors[i] = r.error();
        });
      }
      for (auto& t : threads) t.join();
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        const std::string& name = c.names[i];
        ASSERT_FALSE(errors[i]) << name << ": " << errors[i]->message();
        // The install reported success, so the file must hold exactly the bytes whose hash was checked.
        ASSERT_TRUE(test::read_file(c.folder / name) == body_for(c.what + name)) << name << " holds other bytes";
      }
      std::vector<std::string> left;
      for (auto& e : fs::directory_iterator(c.folder)) left.push_back(e.path().filename().string());
      // Directory iteration has no specified order, so both sides are sorted before they are
      // compared.
      std::sort(left.begin(), left.end());
      std::vector<std::string> want = c.names;
      std::sort(want.begin(), want.end());
      ASSERT_EQ(left, want);  // no temporary file stays behind
    }
  }
}

TEST_F(InstallTemp, LinkOrStaleFileAtTheTemporaryNameIsNeverWrittenThrough) {
  const std::string body = "new bytes of the mod";
  server.put("/m", body);
  fs::path outside = dir / "outside.txt";
  struct Case {
    const char* what;
    fs::path folder;
    std::string name;
    std::vector<std::string> temp_names;  // every name a temporary file of this target might take
    std::function<Result<void>()> install;
  } cases[] = {
      {"mod", mods(), "x.jar", {"x.jar.part", "x.part"},
       [&]() -> Result<void> {
         auto r = mods::install(*client, paths, "inst", server.url("/m"), "x.jar", crypto::sha1_hex(body), std::nullopt);
         return r ? Result<void>{} : fail(r.error());
       }},
      {"pack", packs(), "x.zip", {"x.zip.part", "x.part"},
       [&]() -> Result<void> {
         auto r = mods::install_resource(*client, paths, "inst", "resourcepacks", server.url("/m"), "x.zip",
                                         crypto::sha1_hex(body));
         return r ? Result<void>{} : fail(r.error());
       }},
  };
  for (const auto& c : cases) {
    for (bool link : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (link ? " link" : " stale file"));
      // Starts each pass from an empty folder, as create_symlink throws when the name is already
      // taken. Removing a link does not touch the file it points to.
      fs::remove_all(c.folder);
      fs::create_directories(c.folder);
      test::write_file(outside, "outside stays");
      for (const auto& t : c.temp_names) {
        if (link) {
          fs::create_symlink(outside, c.folder / t);
        } else {
          // The 5000 stale bytes are longer than the 20-byte body, so a write that failed to
          // truncate would leave a tail of z behind it.
          test::write_file(c.folder / t, std::string(5000, 'z'));
        }
      }
      auto r = c.install();
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(test::read_file(outside), "outside stays");
      // If a planted link were itself renamed onto the target, reading the target would still give
      // some content; this check tells a link from a real file.
      EXPECT_FALSE(fs::is_symlink(c.folder / c.name));
      EXPECT_EQ(test::read_file(c.folder / c.name), body);
    }
  }
  // What the listings show: a temporary name is neither a mod nor a pack.
  test::write_file(mods() / "y.jar.part", "t");
  test::write_file(packs() / "y.zip.part", "t");
  auto listed_mods = mods::list(paths, "inst");
  ASSERT_TRUE(listed_mods);
  for (const auto& m : *listed_mods) EXPECT_FALSE(m.filename.ends_with(".part")) << m.filename;
  auto listed_packs = mods::list_resources(paths, "inst", "resourcepacks");
  ASSERT_TRUE(listed_packs);
  for (const auto& p : *listed_packs) EXPECT_FALSE(p.filename.ends_with(".part")) << p.filename;
}

}  // namespace
}  // namespace morva
