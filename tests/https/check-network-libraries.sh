#!/bin/sh
# SPDX-License-Identifier: MIT
# Only the HTTPS helper links Qt Network (and with it Kerberos, GSSAPI, libproxy): the programs that
# run all day or at every command load none of it. Usage: check-network-libraries.sh HELPER PROGRAM...
set -eu
network='libQt6Network\.so|libgssapi_krb5|libkrb5\.so|libproxy\.so|libssl\.so'
helper=$1
shift
ldd "$helper" | grep -q 'libQt6Network\.so' || { echo "$helper links no Qt Network: the check sees nothing"; exit 1; }
for program in "$@"; do
    libraries=$(ldd "$program")
    echo "$libraries" | grep -q 'libQt6Core\.so' || { echo "ldd shows no QtCore for $program: $libraries"; exit 1; }
    if echo "$libraries" | grep -E "$network"; then
        echo "$program loads the network libraries"
        exit 1
    fi
done
