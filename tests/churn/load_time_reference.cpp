// A library without code of its own, linked the way the plug-ins are: what runs when it loads
// is the toolchain's own start-up, the most any plug-in may run at load.
extern "C" int qnLoadTimeReference() {
    return 1;
}
