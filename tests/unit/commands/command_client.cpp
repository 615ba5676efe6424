/*
 * Runs one command against the test's own application state and hands its answer back to the test
 * thread. The reply sink and the waiting test share one slot, guarded by a mutex: the sink fills
 * it and signals, and the wait blocks on the condition variable. The checking helpers are built on
 * starting a call and waiting for it, so a wrong outcome is a test failure, not an exception.
 */
#include "command_client.h"

#include <fstream>
#include <thread>

namespace vorlux::test {

void write_file_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ReplyHandle PendingAnswer::handle() {
  // The sink owns a share of the slot, not a pointer to this object, so a reply that comes after
  // the PendingAnswer is gone still has valid memory to write to.
  auto slot = slot_;
  return ReplyHandle([slot](bool ok, std::string payload) {
    std::lock_guard lock(slot->mu);
    // The first reply is the one kept. Later ones only raise the count, which is how a test
    // notices a call answered twice.
    if (slot->answer.count++ == 0) {
      slot->answer.ok = ok;
      slot->answer.payload = std::move(payload);
    }
    slot->cv.notify_all();
  });
}

Answer PendingAnswer::wait(std::chrono::seconds limit) {
  std::unique_lock lock(slot_->mu);
  if (!slot_->cv.wait_for(lock, limit, [&] { return slot_->answer.count > 0; })) {
    ADD_FAILURE() << "no answer";
    return Answer{false, "<no answer>", 0};
  }
  return slot_->answer;
}

bool PendingAnswer::answered() const {
  std::lock_guard lock(slot_->mu);
  return slot_->answer.count > 0;
}

int PendingAnswer::count() const {
  std::lock_guard lock(slot_->mu);
  return slot_->answer.count;
}

CommandHome::CommandHome() {
  env_.set("HOME", home().string());
  env_.set("XDG_CONFIG_HOME", config().string());
  env_.set("XDG_DATA_HOME", data().string());
  std::filesystem::create_directories(home());
}

AppSettings CommandHome::settings() const {
  AppSettings s = AppSettings::make_default();
  s.output_dir = tmp_.path() / "out";
  return s;
}

PendingAnswer CommandTest::start(const std::string& name, nlohmann::json args) {
  PendingAnswer pending;
  CommandCall call{name, std::move(args), pending.handle()};
  // A false return means the call was not taken: its name and reply are still intact here, so the
  // caller must answer it or the wait would run to its limit.
  if (!invoke_handler(*state_, std::move(call))) call.reply.error(not_found_text(name));
  return pending;
}

Answer CommandTest::call(const std::string& name, nlohmann::json args) { return start(name, std::move(args)).wait(); }

nlohmann::json CommandTest::ok(const std::string& name, nlohmann::json args) {
  Answer a = call(name, std::move(args));
  EXPECT_TRUE(a.ok) << name << ": " << a.payload;
  if (!a.ok) return nullptr;
  return a.value();
}

std::string CommandTest::fails(const std::string& name, nlohmann::json args) {
  Answer a = call(name, std::move(args));
  EXPECT_FALSE(a.ok) << name << " answered " << a.payload;
  return a.payload;
}

}  // namespace vorlux::test
