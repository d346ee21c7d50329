#pragma once
// Texts of the errors that the program itself composes (UTF-8).
#include <string>

namespace vtrl::messages {

std::string CannotCreateFile(const std::string& path);
std::string CannotWriteFile(const std::string& path);
std::string JpegError(int messageCode);
std::string NoDeviceContext();
std::string OutOfMemory();
std::string DivisionByZero();
std::string InvalidRegistryType(const std::string& valueName);
std::string CannotCreateRegistryKey(const std::string& keyName);
std::string CannotSetRegistryValue(const std::string& valueName);
std::string NoDefaultPrinter();
std::string InvalidPrinter();
std::string PrintingInProgress();
// An error that carries no text of its own.
std::string UnexpectedError();
// The settings file stands in for the registry where there is none.
std::string UnreadableSettingsFile(const std::string& path, int line);
// The folder of the single-instance lock is no folder, a link, or open to others.
std::string UnusableLockFolder(const std::string& folder);
// The folder of the single-instance lock is another user's (one who made it
// first in /tmp); `owner` is that user's number.
std::string LockFolderOfAnotherUser(const std::string& folder, unsigned long owner);
// The program file cannot load the resident program's library (a broken or
// partial install); the reason as the loader words it.
std::string CannotLoadProgram(const std::string& path, const std::string& reason);
// The reason as the system words it.
std::string CannotReadSettingsFile(const std::string& path, const std::string& reason);
std::string CannotWriteSettingsFile(const std::string& path, const std::string& reason);
// A settings file that could not be read at the start (`problem`, one of the
// two above), and what the program does about it: nothing kept in this run;
// or, when a copy was kept at `kept`, a new file at the next save.
std::string SettingsFileNotKept(const std::string& problem);
std::string SettingsFileKeptAside(const std::string& problem, const std::string& kept);
// The reason when the settings path names a FIFO, a socket or a device.
std::string NotARegularFile();
// The desktop's screen copy on Wayland. Refused: the user (or a stored
// answer) said no to the screenshot permission; how to grant it follows.
std::string ScreenCopyRefused();
// No service that can copy the screen: neither the compositor's capture
// protocol nor the screenshot portal.
std::string NoScreenCopyService();
// The copy was tried and failed; the reason as the service words it.
std::string ScreenCopyFailed(const std::string& reason);
// The desktop keeps a no to the screenshot permission and never asks again;
// the command that grants it follows.
std::string ScreenCopyRefusedStored();
// The screenshot portal gave no answer within the wait.
std::string ScreenCopyNoAnswer(int seconds);
// The screenshot portal answered that it failed, the user having refused nothing.
std::string ScreenCopyPortalFailed();
// KWin refused the program its screenshots and nothing else copies the screen.
std::string CompositorRefused();
// KWin took the call for the screen copy but handed no picture within `seconds`.
std::string CompositorNoAnswer(int seconds);

}  // namespace vtrl::messages
