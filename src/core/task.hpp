// The task runner of asynchronous work: each task on a worker thread of its own.
#pragma once
#include <functional>

namespace morva {

// Runs `fn` as a task of its own (a worker thread per task; nothing queues behind a long command).
void spawn_task(std::function<void()> fn);

}  // namespace morva
