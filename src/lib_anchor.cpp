// The shared library vorlux_lib carries the back end's objects and exports
// nothing; this file only gives the target a source of its own.
namespace vorlux::detail {
[[maybe_unused]] static int lib_anchor = 0;
}
