// The game driver library; its parts live in the files beside this one.
namespace fenmoor::tallow::game {}
