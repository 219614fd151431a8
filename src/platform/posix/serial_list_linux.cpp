// USB serial devices through udev, named so that the ranking recognises
// radios: vendor, product, the interface's own name, "PORT A"/"PORT B" on
// dual-port bridges, and the serial string (an IC-7300 reports "IC-7300 …").
#include <libudev.h>

#include <memory>

#include "platform/posix/usb_names.hpp"
#include "platform/serial.hpp"

namespace kvn::platform {

namespace {

// Accepts a null device, so a USB parent that was not found simply yields empty texts. The value
// belongs to udev's device object and is copied into the returned string.
std::string attr(udev_device* dev, const char* name) {
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    return v ? v : "";
}

// Skips a part already contained anywhere in the name, comparing case: after "USB Serial", the
// part "Serial" adds nothing. This avoids doubling a vendor that the product text repeats.
void append(std::string& out, const std::string& part) {
    if (part.empty() || out.find(part) != std::string::npos) return;
    if (!out.empty()) out += ' ';
    out += part;
}

}  // namespace

std::vector<SerialDevice> enumerateSerialPorts() {
    std::vector<SerialDevice> out;
    // Declared before the enumerator and the devices, so the context is released after them.
    std::unique_ptr<udev, decltype(&udev_unref)> u(udev_new(), udev_unref);
    if (!u) return out;
    std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> en(udev_enumerate_new(u.get()),
                                                                         udev_enumerate_unref);
    udev_enumerate_add_match_subsystem(en.get(), "tty");
    udev_enumerate_scan_devices(en.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
        std::unique_ptr<udev_device, decltype(&udev_device_unref)> dev(
            udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)), udev_device_unref);
        const char* node = dev ? udev_device_get_devnode(dev.get()) : nullptr;
        if (!node) continue;
        std::string path = node;
        // Keeps USB adapters and modem-class devices; built-in ports and virtual consoles are also
        // in the tty subsystem.
        if (!path.starts_with("/dev/ttyUSB") && !path.starts_with("/dev/ttyACM")) continue;
        // Parents are owned by the child device.
        udev_device* usbIf = udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_interface");
        udev_device* usbDev = udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device");
        // A missing attribute reads as 0, and an interface count of 0 leads to no port label.
        int ifNum = std::atoi(attr(usbIf, "bInterfaceNumber").c_str());
        int ifCount = std::atoi(attr(usbDev, "bNumInterfaces").c_str());
        out.push_back({path, friendlySerialName(attr(usbDev, "manufacturer"), attr(usbDev, "product"),
                                                attr(usbIf, "interface"), ifNum, ifCount,
                                                attr(usbDev, "serial"), path)});
    }
    return out;
}

std::string friendlySerialName(const std::string& vendor, const std::string& product, const std::string& iface,
                               int interfaceNumber, int interfaceCount, const std::string& serial,
                               const std::string& node) {
    std::string name;
    append(name, vendor);
    append(name, product);
    append(name, iface);
    // Labels only the first two interfaces of a device that has several: number 1 of 2 becomes
    // "PORT B", number 2 gets no label.
    if (interfaceCount > 1 && interfaceNumber < 2) append(name, interfaceNumber == 0 ? "PORT A" : "PORT B");
    append(name, serial);
    // Without a slash, npos + 1 is 0 and the whole text is kept.
    std::string base = node.substr(node.find_last_of('/') + 1);
    // The node tells identical adapters apart, as in "Bridge PORT B (ttyUSB1)"; with nothing known
    // the full path stands alone.
    return name.empty() ? node : name + " (" + base + ")";
}

}  // namespace kvn::platform
