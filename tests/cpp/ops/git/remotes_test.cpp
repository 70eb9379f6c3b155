#include "ops/git/remotes.h"

#include <gtest/gtest.h>

#include "support/git_sandbox.h"

namespace vantorel::ops {
namespace {

using std::nullopt;
using testing::GitSandbox;
using testing::ok;

TEST(UrlOwner, ReadsTheOwnerOfGitHubStyleUrlsOnly) {
  const struct {
    std::string url;
    std::optional<std::string> owner;
  } cases[] = {
      {"git@github.com:octo/app.git", "octo"},
      {"git@github.com:octo/app", "octo"},
      {"github.com:octo/app.git", "octo"},
      {"https://github.com/octo/app.git", "octo"},
      {"https://github.com/octo/app/", "octo"},
      {"https://user:token@github.example.org:8443/Octo-Org/app", "Octo-Org"},
      {"http://github.com/octo/app", "octo"},
      {"ssh://git@github.com/octo/app.git", "octo"},
      {"ssh://git@github.com:22/octo/app.git", "octo"},
      {"git+ssh://git@github.com/octo/app", "octo"},
      {"git://github.com/octo/app.git", "octo"},
      {"/srv/git/octo/app.git", nullopt},
      {"./octo:app/x.git", nullopt},
      {"file:///srv/octo/app.git", nullopt},
      {"https://github.com/octo", nullopt},
      {"https://github.com/a/b/c", nullopt},
      {"https://github.com/octo/.git", nullopt},
      {"https:///octo/app", nullopt},
      {"git@github.com:/app", nullopt},
      {"ftp://github.com/octo/app", nullopt},
      {"", nullopt},
  };
  for (const auto& [url, owner] : cases) EXPECT_EQ(url_owner(url), owner) << url;
}

TEST(ReadRemoteSettings, ReadsEachRemotesUrlsAndThePushDefaultAsConfigured) {
  GitSandbox sandbox;
  const std::string repo = sandbox.repo();
  // As configured: a rewrite of the URL does not change the owner it was written with.
  sandbox.git(repo, {"config", "url./srv/mirror/.insteadOf", "https://github.test/"});
  sandbox.git(repo, {"remote", "add", "my.fork", "https://github.test/me/app.git"});
  sandbox.git(repo, {"config", "remote.my.fork.pushurl", "git@github.test:me/app.git"});
  sandbox.git(repo, {"config", "remote.origin.gh-resolved", "base"});
  sandbox.git(repo, {"config", "remote.pushDefault", "my.fork"});
  const RemoteSettings settings = ok(read_remote_settings(repo));
  EXPECT_EQ(settings.push_default, std::optional<std::string>("my.fork"));
  ASSERT_EQ(settings.remotes.size(), 2u);
  EXPECT_EQ(settings.remotes[0].name, "origin");
  EXPECT_EQ(settings.remotes[0].url, std::optional<std::string>(sandbox.origin()));
  EXPECT_EQ(settings.remotes[0].gh_resolved, std::optional<std::string>("base"));
  const RemoteEntry* fork = settings.find("my.fork");
  ASSERT_NE(fork, nullptr);
  EXPECT_EQ(fork->url, std::optional<std::string>("https://github.test/me/app.git"));
  EXPECT_EQ(push_owner(settings, "my.fork"), std::optional<std::string>("me"));
  EXPECT_EQ(push_owner(settings, "origin"), nullopt);  // a path names no owner
  EXPECT_EQ(push_owner(settings, "nowhere"), nullopt);

  sandbox.git(repo, {"remote", "remove", "origin"});
  sandbox.git(repo, {"remote", "remove", "my.fork"});  // and remote.pushDefault, which names it
  const RemoteSettings none = ok(read_remote_settings(repo));
  EXPECT_EQ(none.remotes.size(), 0u);
  EXPECT_EQ(none.push_default, nullopt);
}

}  // namespace
}  // namespace vantorel::ops
