#pragma once
namespace mm {
}  // namespace mm
