/*
 * Polls the re-protect prompt or the folder window until the user acts, running the idle hook and
 * sleeping 10 ms between polls so that waiting does not spin the processor.
 */
#include "engine/UnprotectPrompts.h"

#include <chrono>
#include <thread>

namespace qv {

namespace {

void Pause(IIdleHook* idle) {
    if (idle)
        idle->Idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

int WaitForReprotectPrompt(IReprotectPrompt& prompt, IIdleHook* idle) {
    for (;;) {
        const int answer = prompt.ModalResult();
        if (answer != RA_Open)
            return answer;
        Pause(idle);
    }
}

void WaitWhileOpen(IFolderWindow& window, IIdleHook* idle) {
    while (window.IsOpen())
        Pause(idle);
}

} // namespace qv
