/*
 * Exercises walk_folder on a temporary tree holding every kind of symbolic link. The tests check
 * which files each LinkPolicy reaches, that a visitor returning false stops the walk, how an
 * unreadable root is handled, and that a root outside the inside bound yields nothing. LinkedTree
 * builds the tree in its constructor, and files() walks it, collecting regular files relative to
 * the root in sorted order so the results do not depend on directory order. A walk result has two
 * layers: it is false on error, and otherwise holds whether the walk ran to its end.
 */
#include "base/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/temp_dir.h"

namespace vantorel {
namespace {

// A tree with every kind of link: one back up (a loop), one to a folder outside, one to a
// file outside, one to a folder inside.
struct LinkedTree {
  // outside is a separate temporary folder, so links into it lead out of the walked root.
  testing::TempDir outside;
  testing::TempDir dir;
  std::filesystem::path root = dir / "root";

  LinkedTree() {
    testing::write_file(root / "a.txt", "a");
    testing::write_file(root / "sub/b.txt", "b");
    testing::write_file(outside / "secret.txt", "s");
    // The target .. is resolved from the link's own folder, root/sub, so up leads back to root and
    // forms a loop.
    std::filesystem::create_directory_symlink("..", root / "sub/up");
    std::filesystem::create_directory_symlink(outside.path(), root / "away");
    std::filesystem::create_symlink(outside / "secret.txt", root / "secret-link.txt");
    // alias reaches sub a second time under another name without leaving the root.
    std::filesystem::create_directory_symlink(root / "sub", root / "alias");
  }

  std::vector<std::string> files(LinkPolicy links) const {
    std::vector<std::string> seen;
    auto walked = walk_folder(root, WalkOptions{.links = links}, [&](const WalkEntry& entry) {
      // Folders are visited but not kept, and paths are made relative to root so they compare
      // across temporary locations.
      if (entry.is_regular_file) seen.push_back(entry.path.lexically_relative(root).string());
      return true;
    });
    // The outer value means no error occurred, and the inner value means the visitor never stopped
    // the walk.
    EXPECT_TRUE(walked && *walked);
    std::sort(seen.begin(), seen.end());
    return seen;
  }
};

TEST(WalkFolder, EachLinkPolicyFollowsWhatItSays) {
  const LinkedTree tree;
  using Files = std::vector<std::string>;
  // Every folder is entered once: whichever of sub/ and alias/ comes first holds b.txt.
  const auto b_once = [](const Files& files) {
    return std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.ends_with("b.txt"); });
  };
  // never_follow enters no link at all, leaving only the two real files.
  EXPECT_EQ(tree.files(LinkPolicy::never_follow), (Files{"a.txt", "sub/b.txt"}));
  const Files followed = tree.files(LinkPolicy::follow);
  // follow reaches files behind every link, including both outside ones, yet b.txt still appears
  // once.
  EXPECT_EQ(b_once(followed), 1);
  EXPECT_NE(std::find(followed.begin(), followed.end(), "away/secret.txt"), followed.end());
  EXPECT_NE(std::find(followed.begin(), followed.end(), "secret-link.txt"), followed.end());
  // stay_inside still follows alias but nothing that leads outside root, so no path containing
  // secret may appear.
  const Files inside = tree.files(LinkPolicy::stay_inside);
  EXPECT_EQ(b_once(inside), 1);
  EXPECT_EQ(
      std::count_if(inside.begin(), inside.end(), [](const std::string& f) { return f.find("secret") != f.npos; }), 0);
}

TEST(WalkFolder, StopsWhenTheVisitorSaysSo) {
  const LinkedTree tree;
  int visits = 0;
  // The visitor returns false on its second call, so exactly two entries are seen.
  auto walked = walk_folder(tree.root, WalkOptions{}, [&](const WalkEntry&) { return ++visits < 2; });
  ASSERT_TRUE(walked);
  // An inner false marks an early stop, which is distinct from an error.
  EXPECT_FALSE(*walked);
  EXPECT_EQ(visits, 2);
}

TEST(WalkFolder, AnUnreadableFolderFailsTheWalkUnlessSkipped) {
  testing::TempDir dir;
  const auto count = [&](bool skip) {
    // The root does not exist and so cannot be read: without skip_unreadable the walk fails, and
    // with it the walk succeeds.
    return walk_folder(dir / "missing", WalkOptions{.skip_unreadable = skip}, [](const WalkEntry&) { return true; });
  };
  EXPECT_FALSE(count(false));
  EXPECT_TRUE(count(true));
}

TEST(WalkFolder, ARootOutsideItsBoundsHoldsNothing) {
  const LinkedTree tree;
  int visits = 0;
  // The start folder away links outside the inside bound, so the bound applies to the root itself
  // and the walk succeeds without a single visit.
  auto walked = walk_folder(tree.root / "away", WalkOptions{.links = LinkPolicy::stay_inside, .inside = tree.root},
                            [&](const WalkEntry&) { return ++visits > 0; });
  ASSERT_TRUE(walked);
  EXPECT_EQ(visits, 0);
}

}  // namespace
}  // namespace vantorel
