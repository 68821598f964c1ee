// libudev, loaded when a look needs it rather than at start: let go while a port is open, its
// code and state take no memory.
#pragma once

#include <libudev.h>

class UdevLibrary {
public:
    UdevLibrary();
    ~UdevLibrary();
    UdevLibrary(const UdevLibrary&) = delete;
    UdevLibrary& operator=(const UdevLibrary&) = delete;

    // Whether the library and every call below were found.
    bool Loaded() const { return Complete; }

    decltype(&udev_new) New = nullptr;
    decltype(&udev_unref) Unref = nullptr;
    decltype(&udev_enumerate_new) EnumerateNew = nullptr;
    decltype(&udev_enumerate_unref) EnumerateUnref = nullptr;
    decltype(&udev_enumerate_add_match_subsystem) EnumerateAddMatchSubsystem = nullptr;
    decltype(&udev_enumerate_add_match_sysname) EnumerateAddMatchSysname = nullptr;
    decltype(&udev_enumerate_scan_devices) EnumerateScanDevices = nullptr;
    decltype(&udev_enumerate_get_list_entry) EnumerateGetListEntry = nullptr;
    decltype(&udev_list_entry_get_next) ListEntryGetNext = nullptr;
    decltype(&udev_list_entry_get_name) ListEntryGetName = nullptr;
    decltype(&udev_list_entry_get_value) ListEntryGetValue = nullptr;
    decltype(&udev_device_new_from_syspath) DeviceNewFromSyspath = nullptr;
    decltype(&udev_device_new_from_subsystem_sysname) DeviceNewFromSubsystemSysname = nullptr;
    decltype(&udev_device_unref) DeviceUnref = nullptr;
    decltype(&udev_device_get_sysname) DeviceGetSysname = nullptr;
    decltype(&udev_device_get_devnode) DeviceGetDevnode = nullptr;
    decltype(&udev_device_get_devpath) DeviceGetDevpath = nullptr;
    decltype(&udev_device_get_parent) DeviceGetParent = nullptr;
    decltype(&udev_device_get_parent_with_subsystem_devtype) DeviceGetParentWithSubsystemDevtype = nullptr;
    decltype(&udev_device_get_is_initialized) DeviceGetIsInitialized = nullptr;
    decltype(&udev_device_get_sysattr_value) DeviceGetSysattrValue = nullptr;
    decltype(&udev_device_get_property_value) DeviceGetPropertyValue = nullptr;
    decltype(&udev_device_get_devlinks_list_entry) DeviceGetDevlinksListEntry = nullptr;
    decltype(&udev_device_get_properties_list_entry) DeviceGetPropertiesListEntry = nullptr;
    decltype(&udev_queue_new) QueueNew = nullptr;
    decltype(&udev_queue_unref) QueueUnref = nullptr;
    decltype(&udev_queue_get_udev_is_active) QueueGetUdevIsActive = nullptr;

private:
    void* Handle;
    bool Complete = false;
};
