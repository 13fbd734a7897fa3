// Placeholder source for a folder that has no code yet.
namespace {
[[maybe_unused]] int s_empty;
}
