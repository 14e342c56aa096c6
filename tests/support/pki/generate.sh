#!/usr/bin/env bash
# Builds the test PKI that the fixture server presents and the development
# launcher trusts, then writes the development pins into config/dev-pins.cmake.
#
# Run by hand; the outputs are committed so that the development pins stay
# fixed. Idempotent: existing keys and certificates are kept and only missing
# ones are made. --force makes everything anew (and so changes every pin).
#
#   test-ca.pem/.key         root CA the development build trusts
#   untrusted-ca.pem/.key    a second root nobody trusts
#   key-a.key                leaf-pinned, leaf-renewed, leaf-wrong-name, leaf-untrusted
#   key-b.key                leaf-other-key
#   key-c.key, key-d.key     backup key pins, used by no certificate
#   leaf-*.pem               the leaves (no intermediates: each is signed by a root)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
pins_file="$repo/config/dev-pins.cmake"
# 30 years of validity: the tests must never see these expire.
ca_start=20240101000000Z
ca_end=20540101000000Z
leaf_start=20240101000000Z
leaf_end=20531231000000Z

if [ "${1:-}" = "--force" ]; then
    rm -f "$here"/*.pem "$here"/*.key
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--force]" >&2
    exit 2
fi

cd "$here"
umask 022

make_key() {
    [ -f "$1" ] && return 0
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 \
        -pkeyopt ec_param_enc:named_curve -out "$1"
    made_keys+=("$1")
}

# Signs <csr> with <issuer> into <out> for the given validity. The dates are
# fixed and in the past, so a machine whose clock lags ours still accepts them.
sign() {  # <csr> <issuer: name or "self:<key>"> <out> <start> <end> <extensions...>
    local csr="$1" issuer="$2" out="$3" start="$4" end="$5"
    shift 5
    local dir
    dir="$(mktemp -d)"
    : > "$dir/index.txt"
    echo 01 > "$dir/serial"
    printf '%s\n' "[ca]" "default_ca = fixture" "[fixture]" "database = $dir/index.txt" \
        "new_certs_dir = $dir" "serial = $dir/serial" "default_md = sha256" "policy = any" \
        "unique_subject = no" "[any]" "organizationName = optional" "commonName = supplied" > "$dir/ca.cnf"
    printf '%s\n' "$@" > "$dir/ext.cnf"
    local who=(-cert "$issuer.pem" -keyfile "$issuer.key")
    case "$issuer" in self:*) who=(-selfsign -keyfile "${issuer#self:}") ;; esac
    openssl ca -batch -config "$dir/ca.cnf" "${who[@]}" -in "$csr" -out "$out" \
        -startdate "$start" -enddate "$end" -extfile "$dir/ext.cnf" -rand_serial \
        -preserveDN -notext 2> "$dir/log" || { cat "$dir/log" >&2; return 1; }
    rm -rf "$dir"
}

make_ca() {  # <name> <common name>
    local name="$1" cn="$2"
    make_key "$name.key"
    [ -f "$name.pem" ] && return 0
    local csr
    csr="$(mktemp)"
    openssl req -new -key "$name.key" -subj "/O=Zelmora Launcher tests/CN=$cn" -out "$csr"
    sign "$csr" "self:$name.key" "$name.pem" "$ca_start" "$ca_end" \
        "basicConstraints=critical,CA:TRUE" "keyUsage=critical,keyCertSign,cRLSign" \
        "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid"
    rm -f "$csr"
}

leaf_san="DNS:launcher.zelmora.test,DNS:*.launcher.zelmora.test,DNS:*.zelmora.test"
leaf_san+=",DNS:zelmora.test,DNS:*.minecraft.test,DNS:*.mojang.test"
leaf_san+=",DNS:*.download.minecraft.test,DNS:fabricmc.test,DNS:*.fabricmc.test"
leaf_san+=",DNS:localhost,IP:127.0.0.1,IP:::1"

make_leaf() {  # <name> <key> <issuer> <san> <start> <end>
    local name="$1" key="$2" issuer="$3" san="$4"
    [ -f "$name.pem" ] && return 0
    local csr
    csr="$(mktemp)"
    openssl req -new -key "$key" -subj "/O=Zelmora Launcher tests/CN=$name" -out "$csr"
    sign "$csr" "$issuer" "$name.pem" "$5" "$6" \
        "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=serverAuth" "subjectKeyIdentifier=hash" \
        "authorityKeyIdentifier=keyid" "subjectAltName=$san"
    rm -f "$csr"
}

made_keys=()
make_ca test-ca "Zelmora Launcher Test Root"
make_ca untrusted-ca "Untrusted Test Root"
for k in key-a key-b key-c key-d; do make_key "$k.key"; done

# A certificate made before its key or issuer was remade is stale.
for k in "${made_keys[@]}"; do
    case "$k" in
        test-ca.key) rm -f test-ca.pem leaf-pinned.pem leaf-renewed.pem leaf-other-key.pem \
                         leaf-wrong-name.pem; make_ca test-ca "Zelmora Launcher Test Root" ;;
        untrusted-ca.key) rm -f untrusted-ca.pem leaf-untrusted.pem
                          make_ca untrusted-ca "Untrusted Test Root" ;;
        key-a.key) rm -f leaf-pinned.pem leaf-renewed.pem leaf-wrong-name.pem leaf-untrusted.pem ;;
        key-b.key) rm -f leaf-other-key.pem ;;
    esac
done

make_leaf leaf-pinned key-a.key test-ca "$leaf_san" "$leaf_start" "$leaf_end"
# Same key and names, new serial and a later validity: a renewal.
make_leaf leaf-renewed key-a.key test-ca "$leaf_san" 20240701000000Z "$leaf_end"
make_leaf leaf-other-key key-b.key test-ca "$leaf_san" "$leaf_start" "$leaf_end"
make_leaf leaf-wrong-name key-a.key test-ca "DNS:other.example" "$leaf_start" "$leaf_end"
make_leaf leaf-untrusted key-a.key untrusted-ca "$leaf_san" "$leaf_start" "$leaf_end"

for leaf in leaf-pinned leaf-renewed leaf-other-key leaf-wrong-name; do
    openssl verify -CAfile test-ca.pem "$leaf.pem" >/dev/null
done
openssl verify -CAfile untrusted-ca.pem leaf-untrusted.pem >/dev/null

sha256_hex() { openssl dgst -sha256 -r | cut -d' ' -f1; }
cert_pin="$(openssl x509 -in leaf-pinned.pem -outform DER | sha256_hex)"
spki_pin() { openssl pkey -in "$1" -pubout -outform DER | sha256_hex; }

cat > "$pins_file" <<EOF
# Pins of the development launcher API leaf (tests/support/pki/leaf-pinned.pem);
# regenerated together with the test PKI.
set(ZM_DEV_CERT_PIN "$cert_pin")
set(ZM_DEV_KEY_PINS
    "$(spki_pin key-a.key)"
    "$(spki_pin key-c.key)"
    "$(spki_pin key-d.key)")
EOF
echo "test PKI ready in $here; pins written to $pins_file"
