#include "UdevLibrary.h"

#include <dlfcn.h>

namespace {

template <typename Call>
bool Find(void* handle, Call& call, const char* name)
{
    call = reinterpret_cast<Call>(::dlsym(handle, name));
    return call != nullptr;
}

}  // namespace

UdevLibrary::UdevLibrary() : Handle(::dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL))
{
    Complete = Handle != nullptr && Find(Handle, New, "udev_new") && Find(Handle, Unref, "udev_unref") &&
               Find(Handle, EnumerateNew, "udev_enumerate_new") &&
               Find(Handle, EnumerateUnref, "udev_enumerate_unref") &&
               Find(Handle, EnumerateAddMatchSubsystem, "udev_enumerate_add_match_subsystem") &&
               Find(Handle, EnumerateAddMatchSysname, "udev_enumerate_add_match_sysname") &&
               Find(Handle, EnumerateScanDevices, "udev_enumerate_scan_devices") &&
               Find(Handle, EnumerateGetListEntry, "udev_enumerate_get_list_entry") &&
               Find(Handle, ListEntryGetNext, "udev_list_entry_get_next") &&
               Find(Handle, ListEntryGetName, "udev_list_entry_get_name") &&
               Find(Handle, ListEntryGetValue, "udev_list_entry_get_value") &&
               Find(Handle, DeviceNewFromSyspath, "udev_device_new_from_syspath") &&
               Find(Handle, DeviceNewFromSubsystemSysname, "udev_device_new_from_subsystem_sysname") &&
               Find(Handle, DeviceUnref, "udev_device_unref") &&
               Find(Handle, DeviceGetSysname, "udev_device_get_sysname") &&
               Find(Handle, DeviceGetDevnode, "udev_device_get_devnode") &&
               Find(Handle, DeviceGetDevpath, "udev_device_get_devpath") &&
               Find(Handle, DeviceGetParent, "udev_device_get_parent") &&
               Find(Handle, DeviceGetParentWithSubsystemDevtype, "udev_device_get_parent_with_subsystem_devtype") &&
               Find(Handle, DeviceGetIsInitialized, "udev_device_get_is_initialized") &&
               Find(Handle, DeviceGetSysattrValue, "udev_device_get_sysattr_value") &&
               Find(Handle, DeviceGetPropertyValue, "udev_device_get_property_value") &&
               Find(Handle, DeviceGetDevlinksListEntry, "udev_device_get_devlinks_list_entry") &&
               Find(Handle, DeviceGetPropertiesListEntry, "udev_device_get_properties_list_entry") &&
               Find(Handle, QueueNew, "udev_queue_new") && Find(Handle, QueueUnref, "udev_queue_unref") &&
               Find(Handle, QueueGetUdevIsActive, "udev_queue_get_udev_is_active");
}

UdevLibrary::~UdevLibrary()
{
    if (Handle != nullptr) {
        ::dlclose(Handle);
    }
}
