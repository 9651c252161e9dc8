/*
 * Starts a detached thread for each task, so nobody can join it; an exception that leaves fn ends
 * the whole process.
 */
#include "core/task.hpp"

#include <thread>

namespace morva {

void spawn_task(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

}  // namespace morva
