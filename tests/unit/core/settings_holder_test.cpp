/*
 * Checks that copies of a settings pointer share one record: a write through either copy shows in
 * the other, and try_lock fails while a guard is held.
 */
#include "core/settings_holder.h"

#include <gtest/gtest.h>

namespace vorlux {
namespace {

TEST(SettingsHolder, SharedRecordBehindOneLock) {
  AppSettings s = AppSettings::make_default();
  s.max_concurrent_jobs = 3;
  SharedSettings a = make_shared_settings(s);
  SharedSettings b = a;  // copies of the pointer see one record
  // The temporary guard dies at the semicolon, freeing the lock.
  b->lock()->default_quality = 55;
  EXPECT_EQ(a->snapshot().default_quality, 55);
  {
    auto held = a->lock();
    EXPECT_FALSE(b->try_lock());  // busy: never waits
    held->max_concurrent_jobs = 4;
  }
  auto again = b->try_lock();
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->max_concurrent_jobs, 4u);
  again.reset();
  AppSettings other = AppSettings::make_default();
  other.output_dir = "/elsewhere";
  a->replace(other);
  EXPECT_EQ(b->snapshot(), other);
}

}  // namespace
}  // namespace vorlux
