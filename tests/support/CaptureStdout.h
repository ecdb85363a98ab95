// Captures what a call prints on standard output (C stdio and the file descriptor).
#pragma once

#include <functional>
#include <string>

std::string captureStdout(const std::function<void()>& body);
