/*
 * Keeps stepping the application until it terminates, dropping a ToldError silently and showing
 * any other exception before the next step.
 */
#include "shell/main_loop.h"

#include <exception>

#include "core/callback_errors.h"
#include "core/error.h"

namespace vtrl {

void RunMainLoop(platform::Application& app) {
    while (!app.Terminated()) {
        try {
            app.MainLoopStep();
        } catch (const ToldError&) {
        } catch (...) {
            app.ShowErrorBox(ErrorBoxTextOf(std::current_exception()));
        }
    }
}

}  // namespace vtrl
