// Running work on the GTK main thread.
#pragma once
#include <functional>

namespace morva::shell {

// Runs `fn` on the thread that runs the default main context's loop: at once when called from it, else queued
// for its next iteration. Unlike g_main_context_invoke it never runs `fn` on a foreign thread while the loop is
// not running; work queued after the loop ended is dropped with the process.
void post_to_main(std::function<void()> fn);

// True on the thread that currently runs the main loop.
bool on_main_thread();

}  // namespace morva::shell
