#pragma once
// The sentence the page shows for an error that ends a download or one of its sources.

#include <exception>
#include <string>

namespace carrowen::download {

std::string friendly_error(const std::exception& error);
// Of the exception being handled (call inside a catch block).
std::string friendly_error(std::exception_ptr error);

}  // namespace carrowen::download
